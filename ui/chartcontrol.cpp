/*
 * Keeps a table of row values and labels and draws it as one line, over two category axes whose
 * labels are written here. The setters fill the table; flush() turns it into points, frame labels
 * and a value range, when the last row's label arrives, from one queued call, or before a mouse
 * move or press is handled. Pointer positions go through rowAt() to a row, which feeds the readout
 * or pointClicked. Rows count from 1, so the lists are read at row - 1, and row 0 means no row.
 */
#include "chartcontrol.h"

#include "appfonts.h"
#include "valuetext.h"

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// 1, 2, 5, 10, 20, 50 ... frames between ticks, so at most about ten labels fit the axis.
int frameTickInterval(int rows)
{
    // Takes the first interval whose ten steps span the rows: for 1000 rows, 10 * 50 is below 999
    // but 10 * 100 is not, so labels stand at 1, 101 ... 901.
    for (int step = 1;; step *= 10) {
        for (const int m : {1, 2, 5}) {
            if (10 * step * m >= rows - 1)
                return step * m;
        }
    }
}

// 1, 2 or 5 times a power of ten near x (Heckbert's nice numbers).
double niceNumber(double x, bool round)
{
    // x must be above zero, as its logarithm is taken; flush() widens a flat range for this
    // reason.
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double f = x / power;
    double nice = 10.0;
    if (round)
        nice = f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0;
    else
        nice = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0;
    return nice * power;
}

constexpr int kValueTicks = 5;
const QColor kSummaryText(90, 90, 90);
const QColor kReadoutBorder(120, 120, 120);
const QColor kReadoutBack(255, 255, 255, 230);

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
    // An axis without categories puts its title at the chart's top left: give it one, unlabelled.
    m_axisX->append(QStringLiteral(" "), 1);
    m_axisY = new QCategoryAxis(chart);
    m_axisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisY->setLabelsFont(axisFont);
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    setValueRange(0, 1);

    // The readout under the pointer and the summary are drawn over the plot.
    m_readoutBack = new QGraphicsRectItem(chart);
    m_readoutBack->setPen(QPen(kReadoutBorder));
    m_readoutBack->setBrush(kReadoutBack);
    m_readoutBack->setZValue(20);
    // A child of the box, so it moves and hides with it and its position is relative to the box.
    m_readout = new QGraphicsSimpleTextItem(m_readoutBack);
    m_readout->setFont(axisFont);
    // Drawn around its own origin, so setPos() puts its centre on the point.
    m_readoutDot = new QGraphicsEllipseItem(-3.5, -3.5, 7, 7, chart);
    m_readoutDot->setPen(QPen(kReadoutBorder));
    m_readoutDot->setBrush(Qt::white);
    m_readoutDot->setZValue(20);
    m_readoutBack->hide();
    m_readoutDot->hide();
    QFont small = axisFont;
    small.setPointSizeF(axisFont.pointSizeF() * 0.85);
    m_summary = new QGraphicsSimpleTextItem(chart);
    m_summary->setFont(small);
    m_summary->setBrush(kSummaryText);
    m_summary->setZValue(10);
    // The plot area shifts when the chart is resized or its axis labels change width; the summary
    // has to follow its right edge.
    connect(chart, &QChart::plotAreaChanged, this, &ChartControl::placeSummary);

    QChart *const placeholder = this->chart(); // the view's own default chart is not ours to keep
    setChart(chart);
    // setChart() gives the former chart back to the caller, so it is deleted after the swap, when
    // the view no longer uses it.
    delete placeholder;
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held and the readout would not follow
    // a resting hand.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void ChartControl::setDecimalSeparator(const QString &separator)
{
    m_separator = separator;
    // Rewrites the axis labels from the remembered range; the table and the series stay as they
    // are.
    setValueRange(m_low, m_high);
}

void ChartControl::setValueRange(double low, double high)
{
    m_low = low;
    m_high = high;
    // The range 11.8 to 16.2 spans 4.4, rounded up to 5; a quarter of that is 1.25, rounded to a
    // step of 1, so the axis runs from 11 to 17 with seven labels.
    const double step = niceNumber(niceNumber(high - low, false) / (kValueTicks - 1), true);
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    for (const QString &label : m_axisY->categoriesLabels())
        m_axisY->remove(label);
    // Each label closes a category; the first opens one step below the range, out of sight.
    m_axisY->setStartValue(first - step);
    const std::string separator = m_separator.toStdString();
    const int ticks = static_cast<int>(std::lround((last - first) / step));
    for (int i = 0; i <= ticks; ++i) {
        double v = std::round((first + i * step) / step) * step; // no 0.30000000000000004
        // Keeps a rounding remainder or a negative zero out of the label at zero.
        if (std::fabs(v) < step * 1e-9)
            v = 0.0;
        m_axisY->append(QString::fromStdString(vostrel::valueText(v, separator)), v);
    }
    m_axisY->setRange(first, last);
}

void ChartControl::setSummary(const QString &text)
{
    m_summary->setText(text);
    placeSummary();
}

QString ChartControl::summaryText() const
{
    return m_summary->text();
}

QRectF ChartControl::summaryRect() const
{
    return m_summary->sceneBoundingRect();
}

void ChartControl::placeSummary()
{
    const QRectF plot = chart()->plotArea();
    const QRectF box = m_summary->boundingRect();
    // Right-aligned by the text's own width, so it must be placed again whenever the text changes.
    m_summary->setPos(plot.right() - box.width() - 4, plot.top() + 2);
}

QString ChartControl::readoutText() const
{
    // The text item keeps its last text while hidden, so the box's visibility decides.
    return m_readoutBack->isVisible() ? m_readout->text() : QString();
}

QStringList ChartControl::valueAxisLabels() const
{
    return m_axisY->categoriesLabels();
}

QPoint ChartControl::pointPosition(int row) const
{
    // Maps through the axes as last drawn: after new settings, flush() has to run first.
    const QPointF inChart = chart()->mapToPosition(QPointF(row, dataValue(row)), m_series);
    return mapFromScene(chart()->mapToScene(inChart));
}

int ChartControl::rowAt(const QPointF &viewPos) const
{
    if (m_series->count() == 0)
        return 0;
    const QPointF inChart = chart()->mapFromScene(mapToScene(viewPos.toPoint()));
    // A few pixels of slack: the first and last points lie on the plot's edges.
    if (!chart()->plotArea().adjusted(-4, -4, 4, 4).contains(inChart))
        return 0;
    const QPointF value = chart()->mapToValue(inChart, m_series);
    // The horizontal position alone picks the row, 3.4 giving row 3. The clamp catches the slack
    // at the edges and the empty half of a one-row axis, which runs to 2.
    return std::clamp(static_cast<int>(std::lround(value.x())), 1,
                      static_cast<int>(m_series->count()));
}

void ChartControl::showReadout(int row)
{
    if (row < 1) {
        m_readoutBack->hide();
        m_readoutDot->hide();
        return;
    }
    QString text = QStringLiteral("frame %1: %2").arg(rowLabel(row), dataText(row));
    if (!m_unit.isEmpty())
        text += QLatin1Char(' ') + m_unit;
    if (const QString when = m_rowTime ? m_rowTime(row) : QString(); !when.isEmpty())
        text += QStringLiteral(" \u00B7 ") + when;
    m_readout->setText(text);
    // Reads the drawn series, not the table, so row must be one of its points; the mouse handlers
    // flush first.
    const QPointF at = chart()->mapToPosition(m_series->at(row - 1), m_series);
    m_readoutDot->setPos(at);
    // Beside the point, kept inside the plot.
    const QRectF plot = chart()->plotArea();
    const QRectF box = m_readout->boundingRect().adjusted(-4, -2, 4, 2);
    // Right of and above the point by default. With the plot's top at 10, a point at 30 and a box
    // 18 high, the corner would be at 4, so the box goes below, at 38.
    QPointF corner(at.x() + 8, at.y() - box.height() - 8);
    corner.setX(std::min(corner.x(), plot.right() - box.width()));
    if (corner.x() < plot.left())
        corner.setX(plot.left());
    if (corner.y() < plot.top())
        corner.setY(at.y() + 8);
    m_readoutBack->setRect(0, 0, box.width(), box.height());
    m_readoutBack->setPos(corner);
    m_readout->setPos(4, 2);
    m_readoutBack->show();
    m_readoutDot->show();
}

void ChartControl::mouseMoveEvent(QMouseEvent *event)
{
    // Pending settings are drawn first, so the row found and the text shown belong to the same
    // table.
    flush();
    showReadout(rowAt(event->position()));
    QChartView::mouseMoveEvent(event);
}

void ChartControl::mousePressEvent(QMouseEvent *event)
{
    flush();
    if (event->button() == Qt::LeftButton) {
        if (const int row = rowAt(event->position()); row > 0)
            emit pointClicked(row);
    }
    QChartView::mousePressEvent(event);
}

void ChartControl::leaveEvent(QEvent *event)
{
    showReadout(0);
    QChartView::leaveEvent(event);
}

void ChartControl::setRowCount(std::int16_t rows)
{
    const auto n = static_cast<qsizetype>(std::max<int>(rows, 0));
    // Rows that remain keep their values and labels; added ones start at 0.0 with an empty label.
    m_data.resize(n);
    m_labels.resize(n);
    scheduleFlush();
}

void ChartControl::setRow(std::int16_t row)
{
    // Not checked here: setData() and setRowLabel() ignore a row outside the table, so the row
    // count and row come before them.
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

void ChartControl::setData(double value)
{
    if (!currentCellValid())
        return; // only column 1 is kept and drawn
    m_data[m_row - 1] = value;
    scheduleFlush();
}

void ChartControl::setRowLabel(const QString &label)
{
    if (m_row < 1 || m_row > m_labels.size())
        return;
    // A label does not mark the table as changed; it is drawn along with the count or value set
    // before it. Each row's value should therefore precede its label.
    m_labels[m_row - 1] = label;
    // The last row's label completes a loading: draw it now.
    if (m_row == m_labels.size())
        flush();
}

QString ChartControl::dataText(int row) const
{
    if (row < 1 || row > m_data.size())
        return {};
    return QString::fromStdString(vostrel::valueText(m_data[row - 1], m_separator.toStdString()));
}

double ChartControl::dataValue(int row) const
{
    // A missing row reads as 0.0, the same as a real zero; dataText() tells them apart by
    // returning nothing.
    return row >= 1 && row <= m_data.size() ? m_data[row - 1] : 0.0;
}

QString ChartControl::rowLabel(int row) const
{
    return row >= 1 && row <= m_labels.size() ? m_labels[row - 1] : QString();
}

void ChartControl::scheduleFlush()
{
    m_dirty = true;
    // One queued call serves any number of settings. If flush() has run in between, that call
    // finds nothing changed and returns.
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
    showReadout(0); // it would speak of the data before

    QList<QPointF> points;
    points.reserve(m_data.size());
    double low = 0.0;
    double high = 0.0;
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        const double v = m_data[i];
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
    // At least 2, since a single row would give the axis no width.
    m_axisX->setRange(1, std::max(rows, 2));
    if (high - low < 1e-9) {
        // Flat or empty data gets one unit either way: a constant 5 is shown in the range 4 to 6.
        low -= 1.0;
        high += 1.0;
    } else {
        // Five percent of air on both sides: 12 to 16 becomes 11.8 to 16.2, which setValueRange()
        // then widens to whole steps.
        const double pad = (high - low) * 0.05;
        low -= pad;
        high += pad;
    }
    setValueRange(low, high);
}
