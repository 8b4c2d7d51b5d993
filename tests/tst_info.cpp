#include <QTest>

class TestInfo : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestInfo)
#include "tst_info.moc"
