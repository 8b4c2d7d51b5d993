#include <QTest>

class TestFiles : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
