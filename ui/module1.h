#pragma once

#include "framestore.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

// The values that live for the whole run: the frame store with its count,
// and what the settings file gave. One object per main window, so every
// window (and every test) starts from a fresh store.
struct Module1
{
    std::unique_ptr<vostrel::FrameStore> store = std::make_unique<vostrel::FrameStore>();
    std::string ImagePath;
    QString ConfigPath;
    std::string FldigiHost;
    std::uint16_t FldigiPort = 0;
};
