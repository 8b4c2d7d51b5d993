#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>

class QCategoryAxis;
class QLineSeries;
class QValueAxis;

// A chart of rows and columns, loaded one setting at a time: the number of
// rows, the current row, the current column, the data of the current point
// (text in the widget's locale) and the label of the current row. Column 1 is
// drawn as a line over the rows. Settings only fill the table; the series is
// rebuilt once, when a loading is complete or the event loop comes round, so
// a loading of 1000 rows costs one redraw, not 1000.
class ChartControl : public QChartView
{
    Q_OBJECT

public:
    explicit ChartControl(QWidget *parent = nullptr);

    void setRowCount(std::int16_t rows);
    void setRow(std::int16_t row);
    void setColumn(std::int16_t column);
    void setData(const QString &text);
    void setRowLabel(const QString &label);

    // What the chart holds, for readers of the table (rows are 1-based).
    int rowCount() const { return static_cast<int>(m_data.size()); }
    QString dataText(int row) const;
    double dataValue(int row) const;
    QString rowLabel(int row) const;

    // Brings the drawn series up to date with the table now.
    void flush();

private:
    void scheduleFlush();
    bool currentCellValid() const;

    struct Cell
    {
        QString text;
        double value = 0.0;
    };

    QList<Cell> m_data;   // column 1 of rows 1..n
    QStringList m_labels; // row labels
    int m_row = 1;
    int m_column = 1;
    bool m_dirty = false;
    bool m_flushQueued = false;
    QLineSeries *m_series = nullptr;
    QCategoryAxis *m_axisX = nullptr;
    QValueAxis *m_axisY = nullptr;
};
