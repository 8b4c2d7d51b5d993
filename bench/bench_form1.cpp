// The main window at every keystroke: the whole change handling of the paste
// box (processing, chart loading, value display) on the real window.

#include "chartcontrol.h"
#include "fakelinesource.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "lineassembler.h"
#include "linemargin.h"
#include "pastebox.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

namespace fx = vostrel::fixtures;

namespace {

QString frames(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QString::fromStdString(fx::numberedFrame(i)) + QLatin1Char('\n');
    return text;
}

void BM_TypeCharWith1000Frames(benchmark::State &state)
{
    QTemporaryDir dir;
    Form1 form(dir.path());
    form.show();
    form.Text3->setPlainText(frames(1000));
    form.Text3->setFocus();
    form.Text3->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(form.Text3, Qt::Key_X); // measured: key event to end of the handling
        state.PauseTiming();
        QTest::keyClick(form.Text3, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (form.MSChart1->rowCount() != 1000)
        state.SkipWithError("the chart does not hold 1000 rows");
}
BENCHMARK(BM_TypeCharWith1000Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same keystroke with the margin's marks in view and painted: damaged lines among the
// frames, the frame shown in view, box and margin repainted before the clock stops.
void BM_TypeCharWith1000FramesAndMarks(benchmark::State &state)
{
    QTemporaryDir dir;
    Form1 form(dir.path());
    form.show();
    QString text;
    for (int i = 1; i <= 1000; ++i) {
        std::string line = fx::numberedFrame(i);
        text += QString::fromStdString(line) + QLatin1Char('\n');
        if (i % 10 == 0) {
            text += QString::fromStdString(line.substr(0, 59)) + QLatin1Char('\n');
            line[14] = 'X';
            line[8] = '7';
            text += QString::fromStdString(line) + QLatin1Char('\n');
        }
    }
    form.Text3->setPlainText(text);
    form.Text3->setFocus();
    form.Text3->moveCursor(QTextCursor::End);
    form.HScroll1->setValue16(1000);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(form.Text3, Qt::Key_X);
        form.Text3->viewport()->repaint();
        form.Text3->margin()->repaint();
        state.PauseTiming();
        QTest::keyClick(form.Text3, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (form.Text3->lineChecks().size() != 1201 || form.Text3->currentFrame() != 1000)
        state.SkipWithError("the marks are not those of 1000 frames and 200 damaged lines");
}
BENCHMARK(BM_TypeCharWith1000FramesAndMarks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Paste1000IntoEmptyBox(benchmark::State &state)
{
    QTemporaryDir dir;
    Form1 form(dir.path());
    form.show();
    form.Text3->setFocus();
    QApplication::clipboard()->setText(frames(1000));
    for (auto _ : state) {
        state.PauseTiming();
        form.Text3->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QTest::keyClick(form.Text3, Qt::Key_V, Qt::ControlModifier);
    }
    if (form.MSChart1->rowCount() != 1000)
        state.SkipWithError("the paste did not give 1000 frames");
}
BENCHMARK(BM_Paste1000IntoEmptyBox)->Unit(benchmark::kMillisecond)->UseRealTime();

// A receiver's burst (fldigi's backlog in one reply) landing in a box that holds
// 1000 frames: appended with their time lines, processed and shown (the station
// log, a disk's flush per line, is left out). Bursts: 0 = 5,000 short lines,
// 1 = 1,000 frames, 2 = 700 kB of noise without a line end, as the line rules cut it.
void BM_ReceiveBurst(benchmark::State &state)
{
    QStringList lines;
    if (state.range(0) == 0) {
        for (int i = 0; i < 5000; ++i)
            lines << QStringLiteral("E%1 T").arg(i);
    } else if (state.range(0) == 1) {
        for (int i = 1; i <= 1000; ++i)
            lines << QString::fromStdString(fx::numberedFrame(i));
    } else {
        vostrel::LineAssembler assembler;
        const std::string noise = QString(QStringLiteral("E T ")).repeated(175000).toStdString();
        for (const std::vector<std::string> &part : {assembler.feed(noise, 0.0), assembler.flush()})
            for (const std::string &line : part)
                lines << QString::fromStdString(line);
    }
    QTemporaryDir dir;
    Form1 form(dir.path());
    form.show();
    auto *source = new fx::FakeLineSource;
    form.receiveFrom(source);
    source->setStationLog(nullptr);
    const vostrel::LineTime time{1797140400000, std::nullopt, "fldigi", {}};
    const QString before = frames(1000);
    for (auto _ : state) {
        state.PauseTiming();
        form.Text3->setPlainText(before);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        source->send(lines, time);
        QCoreApplication::processEvents();
    }
    if (form.MSChart1->rowCount() != 1000)
        state.SkipWithError("the chart does not hold 1000 rows");
}
BENCHMARK(BM_ReceiveBurst)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// About 10 MB of mixed lines: frames, noise, damaged frames, and lines of 1 MB
// without a break, as a CW decoder left running all night might produce.
QString tenMegabytes()
{
    QString text;
    text.reserve(11 << 20);
    for (int big = 0; big < 3; ++big)
        text += QString(1 << 20, QChar(u'A' + big)) + QLatin1Char('\n');
    int i = 0;
    while (text.size() < (10 << 20)) {
        ++i;
        text += QString::fromStdString(fx::numberedFrame(i)) + QLatin1Char('\n');
        text += QStringLiteral("VVV DE CAS2T = TLM = %1 K\n").arg(i);
        text += QString::fromStdString(fx::numberedFrame(i).substr(0, 40)) + QLatin1Char('\n');
    }
    return text;
}

void BM_ChangeWith10MB(benchmark::State &state)
{
    QTemporaryDir dir;
    Form1 form(dir.path());
    form.show();
    form.Text3->setPlainText(tenMegabytes());
    form.Text3->setFocus();
    form.Text3->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(form.Text3, Qt::Key_X);
        state.PauseTiming();
        QTest::keyClick(form.Text3, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChangeWith10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
