#include "chartcontrol.h"

#include "appfonts.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QLocale>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// 1, 2, 5, 10, 20, 50 ... frames between ticks, so at most about ten labels fit the axis.
int frameTickInterval(int rows)
{
    for (int step = 1;; step *= 10) {
        for (const int m : {1, 2, 5}) {
            if (10 * step * m >= rows - 1)
                return step * m;
        }
    }
}

} // namespace

ChartControl::ChartControl(QWidget *parent) : QChartView(parent)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 8, 4));
    chart->setBackgroundRoundness(0);

    m_series = new QLineSeries(chart);
    m_series->setPointsVisible(false);
    chart->addSeries(m_series);

    const QFont axisFont = vostrel::defaultFont(); // not the bold caption of the frame around it
    // The frame axis is labelled with the row labels the loading gives, at every interval rows.
    m_axisX = new QCategoryAxis(chart);
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setTitleText(QStringLiteral("frame"));
    m_axisX->setLabelsFont(axisFont);
    m_axisX->setTitleFont(axisFont);
    m_axisX->setRange(1, 2);
    m_axisY = new QValueAxis(chart);
    m_axisY->setLabelsFont(axisFont);
    m_axisY->setRange(0, 1);
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);

    QChart *const placeholder = this->chart(); // the view's own default chart is not ours to keep
    setChart(chart);
    delete placeholder;
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
}

void ChartControl::setRowCount(std::int16_t rows)
{
    const auto n = static_cast<qsizetype>(std::max<int>(rows, 0));
    m_data.resize(n);
    m_labels.resize(n);
    scheduleFlush();
}

void ChartControl::setRow(std::int16_t row)
{
    m_row = row;
}

void ChartControl::setColumn(std::int16_t column)
{
    m_column = column;
}

bool ChartControl::currentCellValid() const
{
    return m_column == 1 && m_row >= 1 && m_row <= m_data.size();
}

void ChartControl::setData(const QString &text)
{
    if (!currentCellValid())
        return; // only column 1 is kept and drawn
    Cell &cell = m_data[m_row - 1];
    cell.text = text;
    bool ok = false;
    const double value = locale().toDouble(text, &ok); // the locale the window wrote it in
    cell.value = ok ? value : 0.0;
    scheduleFlush();
}

void ChartControl::setRowLabel(const QString &label)
{
    if (m_row < 1 || m_row > m_labels.size())
        return;
    m_labels[m_row - 1] = label;
    // The last row's label completes a loading: draw it now.
    if (m_row == m_labels.size())
        flush();
}

QString ChartControl::dataText(int row) const
{
    return row >= 1 && row <= m_data.size() ? m_data[row - 1].text : QString();
}

double ChartControl::dataValue(int row) const
{
    return row >= 1 && row <= m_data.size() ? m_data[row - 1].value : 0.0;
}

QString ChartControl::rowLabel(int row) const
{
    return row >= 1 && row <= m_labels.size() ? m_labels[row - 1] : QString();
}

void ChartControl::scheduleFlush()
{
    m_dirty = true;
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushQueued = false;
            flush();
        },
        Qt::QueuedConnection);
}

void ChartControl::flush()
{
    if (!m_dirty)
        return;
    m_dirty = false;

    QList<QPointF> points;
    points.reserve(m_data.size());
    double low = 0.0;
    double high = 0.0;
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        const double v = m_data[i].value;
        points.append(QPointF(static_cast<double>(i + 1), v));
        low = i == 0 ? v : std::min(low, v);
        high = i == 0 ? v : std::max(high, v);
    }
    m_series->replace(points); // one change signal for the whole row set

    const int rows = static_cast<int>(m_data.size());
    for (const QString &label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    const int interval = frameTickInterval(rows);
    for (int r = 1; r <= rows; r += interval)
        m_axisX->append(m_labels[r - 1], r);
    m_axisX->setRange(1, std::max(rows, 2));
    if (high - low < 1e-9) {
        low -= 1.0;
        high += 1.0;
    } else {
        const double pad = (high - low) * 0.05;
        low -= pad;
        high += pad;
    }
    m_axisY->setRange(low, high);
    m_axisY->applyNiceNumbers();
}
