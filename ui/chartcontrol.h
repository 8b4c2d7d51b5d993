#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QCategoryAxis;
class QGraphicsEllipseItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;

// A chart of rows and columns, loaded one setting at a time: the number of
// rows, the current row, the current column, the value of the current point
// and the label of the current row. Column 1 is
// drawn as a line over the rows. Settings only fill the table; the series is
// rebuilt once, when a loading is complete or the event loop comes round, so
// a loading of 1000 rows costs one redraw, not 1000.
//
// Resting the pointer on the plot shows the nearest point's row label and data
// with the unit the owner gives; a click there raises pointClicked(row). The
// owner may give a line of text drawn small inside the plot (a summary). The
// value axis writes its labels with the owner's decimal separator.
class ChartControl : public QChartView
{
    Q_OBJECT

public:
    explicit ChartControl(QWidget *parent = nullptr);

    void setRowCount(std::int16_t rows);
    void setRow(std::int16_t row);
    void setColumn(std::int16_t column);
    void setData(double value);
    void setRowLabel(const QString &label);

    // What the chart holds, for readers of the table (rows are 1-based).
    int rowCount() const { return static_cast<int>(m_data.size()); }
    // The value as the window writes it, with the owner's decimal separator.
    QString dataText(int row) const;
    double dataValue(int row) const;
    QString rowLabel(int row) const;

    // Brings the drawn series up to date with the table now.
    void flush();

    void setUnit(const QString &unit) { m_unit = unit; }
    // When and from where a row's frame was received, for the readout; asked
    // only as the readout shows.
    void setRowTime(std::function<QString(int row)> rowTime) { m_rowTime = std::move(rowTime); }
    void setDecimalSeparator(const QString &separator);
    void setSummary(const QString &text);

    // What is drawn, for readers of the picture: the readout under the pointer (empty when
    // none), the summary and its place, the value axis labels, a row's point in view coordinates.
    QString readoutText() const;
    QString summaryText() const;
    QRectF summaryRect() const;
    QStringList valueAxisLabels() const;
    QPoint pointPosition(int row) const;

signals:
    void pointClicked(int row);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int rowAt(const QPointF &viewPos) const;
    void showReadout(int row);
    void placeSummary();
    void setValueRange(double low, double high);

    void scheduleFlush();
    bool currentCellValid() const;

    QList<double> m_data; // column 1 of rows 1..n
    QStringList m_labels; // row labels
    int m_row = 1;
    int m_column = 1;
    bool m_dirty = false;
    bool m_flushQueued = false;
    QLineSeries *m_series = nullptr;
    QCategoryAxis *m_axisX = nullptr;
    QCategoryAxis *m_axisY = nullptr; // labels written here, in the owner's decimal form
    double m_low = 0.0;               // the value range the data last asked for
    double m_high = 1.0;
    QString m_unit;
    QString m_separator = QStringLiteral(".");
    std::function<QString(int row)> m_rowTime;
    QGraphicsRectItem *m_readoutBack = nullptr;
    QGraphicsSimpleTextItem *m_readout = nullptr;
    QGraphicsEllipseItem *m_readoutDot = nullptr;
    QGraphicsSimpleTextItem *m_summary = nullptr;
};
