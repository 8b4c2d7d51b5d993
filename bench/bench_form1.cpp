// The main window at every keystroke: the whole change handling of the paste
// box (processing, chart loading, value display) on the real window.

#include "chartcontrol.h"
#include "form1.h"
#include "framefixtures.h"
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

} // namespace
