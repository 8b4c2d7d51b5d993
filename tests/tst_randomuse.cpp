// Thousands of random user actions on the real main window. After every action
// the window must show what a small model says, kept from the actions alone:
// the counter, the position, the frame in the value boxes, the highlight, the
// chart frame's caption, the marked button and the chart rows.
//
// Between the user's actions a receiver appends lines, as fldigi or the sound
// card would during a pass.
//
// VOSTREL_RANDOM_SEED and VOSTREL_RANDOM_ACTIONS repeat a run or make it longer;
// VOSTREL_RANDOM_VERBOSE=1 lists every action before it runs (to find the one
// that crashed).

#include "channels.h"
#include "chartcontrol.h"
#include "fakelinesource.h"
#include "filesupport.h"
#include "form1.h"
#include "framefixtures.h"
#include "framescrollbar.h"
#include "info.h"
#include "linemargin.h"
#include "optionbutton.h"
#include "pastebox.h"
#include "valuetext.h"

#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>

using namespace vostrel::filesupport;
namespace fx = vostrel::fixtures;

namespace {

// Used when the environment names no seed, so that plain runs repeat the same actions.
constexpr quint32 kDefaultSeed = 20170305;
constexpr int kDefaultActions = 3000;
// The most frames the program keeps. The model cuts its own lists to this size, and manyFrames()
// goes beyond it on purpose.
constexpr int kStoreSize = 1000;
// The end of the scroll range before any paste. It is far beyond the store, so on a fresh window
// the position can name records that do not exist; frameDisplay() covers that case.
constexpr int kStartMaximum = 32767;
constexpr int kFrameLength = 60;
constexpr int kChannels = 14;
// Handed to the form as its clock, which makes the snapshot's file names predictable: 05032017 is
// day, month and year of this date.
const QDate kToday(2017, 3, 5);
// The receiver's clock, and the time line each received line follows.
constexpr std::int64_t kReceivedAt = 1488700800000; // 2017-03-05T08:00:00.0Z
const QString kReceivedTimeLine = QStringLiteral("# 2017-03-05T08:00:00.0Z fake");

// Back colours of the value boxes: grey for all of them until a channel is selected, then yellow
// for the selected one and white for the others.
const QColor kGrey(240, 240, 240);
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 192);
const QString kMarker = QStringLiteral("CAS2TFTFT");
// Also serves as state: onBoxChanged() takes the status line back when it holds exactly this text,
// and leaves other messages, such as that of a written report, alone.
const QString kTooManyFrames = QStringLiteral("Only the first 1000 frames are shown");

// Channels 0 to 13 as their option buttons and the chart frame name them.
const std::array<QString, kChannels> kNames{
    QStringLiteral("Data Frame Mark"),
    QStringLiteral("PA RF Output Power"),
    QStringLiteral("Bus Voltage"),
    QStringLiteral("Battery Voltage"),
    QStringLiteral("Beacon Voltage"),
    QStringLiteral("Transponder Voltage"),
    QStringLiteral("Transponder Current"),
    QStringLiteral("Beacon Current"),
    QStringLiteral("Bus Current"),
    QStringLiteral("OBC Temperature"),
    QStringLiteral("Antenna Temperature"),
    QStringLiteral("Battery Temperature"),
    QStringLiteral("-X Solar Array Temperature"),
    QStringLiteral("+X Solar Array Temperature"),
};

// 0-based places of the sign characters in a normalised frame line.
constexpr std::array<int, 5> kSignPlaces{33, 36, 39, 42, 45};

// Characters that arrive in noisy copies besides printable ASCII.
constexpr std::array<char32_t, 12> kOddCharacters{
    0x00A0, 0x00E4, 0x00DF, 0x2028, 0x2029, 0xFEFF, 0x1F4E1, 0x0001, 0x007F, 0x0009, 0x0000, 0x00C4,
};

// An unset variable or one that is not a number gives the default seed. Zero is a valid seed.
quint32 seedFromEnvironment()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("VOSTREL_RANDOM_SEED").toUInt(&ok);
    return ok ? seed : kDefaultSeed;
}

// Zero, a negative number and text that is no number fall back to the default.
int actionsFromEnvironment()
{
    bool ok = false;
    const int actions = qEnvironmentVariableIntValue("VOSTREL_RANDOM_ACTIONS", &ok);
    return ok && actions > 0 ? actions : kDefaultActions;
}

// Changes a to z and nothing else. QChar::toUpper() would also turn U+00E4 into U+00C4, and the
// expected raw text would then differ from what the store must hold for lines with such letters.
QChar asciiUpper(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 32) : c;
}

QString asciiUpper(const QString &line)
{
    QString out = line;
    for (QChar &c : out)
        c = asciiUpper(c);
    return out;
}

// The frame rule seen from the user's side: upper-cased and without blanks, the line
// holds exactly 60 characters and begins with the marker.
bool isFrame(const QString &line)
{
    // A character takes at least one UTF-16 unit, so fewer than 60 units cannot hold 60
    // characters. This settles most short noise without a scan.
    if (line.size() < kFrameLength)
        return false;
    int count = 0;
    QString head;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Only the blank is skipped. A tab counts as a character, so a frame with a tab in front
        // has 61 and is no frame.
        if (c == QLatin1Char(' '))
            continue;
        // A character beyond U+FFFF, such as U+1F4E1, takes two units but counts once. A low half
        // without its high half before it is counted like any other character.
        if (c.isLowSurrogate() && i > 0 && line[i - 1].isHighSurrogate())
            continue; // one character with its high half
        // Gives up at the 61st character, so a huge line without blanks is not read to its end.
        if (++count > kFrameLength)
            return false;
        if (head.size() < kMarker.size())
            head += asciiUpper(c);
    }
    return count == kFrameLength && head == kMarker;
}

// The lines of the box as the user sees them: its paragraphs, and within a paragraph the
// line breaks of Shift+Enter (U+2028).
QStringList boxLines(const QTextDocument *doc)
{
    // An empty document still has one paragraph, so the result holds at least one line, possibly
    // empty. split() keeps empty pieces, which keeps the indexes in step with the lines of the
    // margin.
    QStringList lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines << b.text().split(QChar(0x2028));
    return lines;
}

// The lines of pasted text: every CR LF, CR, LF, paragraph or line separator ends one.
QStringList userLines(const QString &text)
{
    // CR LF stands first in the pattern, so that the pair ends one line and not two. Text that
    // ends with a break yields a last empty line, just as the box shows one.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n|\u2029|\u2028"));
    return text.split(breaks);
}

QString valueText(double value)
{
    // Takes the decimal point from the default locale at the time of the call, so the expected
    // texts follow the locale the test runs in.
    return QString::fromStdString(
        vostrel::valueText(value, QLocale().decimalPoint().toStdString()));
}

QString shown(const QString &s)
{
    // Cuts long text to its first 120 units and tells the full length: a huge line would otherwise
    // flood the failure message. Breaks are written as \r and \n to keep the message on its line.
    QString t = s.size() > 120 ? s.left(120) + QStringLiteral("...(%1 chars)").arg(s.size()) : s;
    t.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + t + QLatin1Char('"');
}
QString shown(const std::string &s)
{
    return shown(QString::fromStdString(s));
}
QString shown(int n)
{
    return QString::number(n);
}
// A bare char pointer would land here, because its conversion to bool ranks before one to QString
// or std::string. Text therefore has to reach shown() as a string object.
QString shown(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
QString shown(const QColor &c)
{
    return QStringLiteral("RGB(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}
QString shown(const QByteArray &b)
{
    return shown(QString::fromUtf8(b));
}
QString shown(QSize s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

// Describes the scroll bar to its style, so that the style can tell where arrows, track and thumb
// lie. It is filled in by hand because QScrollBar's own initStyleOption() is protected.
QStyleOptionSlider sliderOption(const QScrollBar *bar)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    // Position and value differ while a thumb is dragged without tracking, so each gets its own
    // field.
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return opt;
}

// Gives the rectangle of one part in the bar's own coordinates, ready for mouse events. It holds
// for the present value and range alone: ask again after anything that may move or resize the
// thumb.
QRect partOf(const QScrollBar *bar, QStyle::SubControl part)
{
    const QStyleOptionSlider opt = sliderOption(bar);
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

// Random pasted text: frame lines as listeners copy them, damaged lines and noise.
class TextMaker
{
public:
    // Keeps a reference, so the generator must outlive the TextMaker. The test draws its own
    // choices from the same generator through pick() and chance(), which is what makes one seed
    // fix the whole run.
    explicit TextMaker(QRandomGenerator &rng) : m_rng(rng) {}

    struct Paste
    {
        QString text;
        QString summary;
    };

    // Both ends are included: bounded() leaves out its upper end, hence the + 1. pick(0, 3) gives
    // 0, 1, 2 or 3; low must not exceed high.
    int pick(int low, int high) { return static_cast<int>(m_rng.bounded(low, high + 1)); }
    // Each call takes a number from the generator. An added, removed or reordered draw changes
    // everything after it, and a seed noted from an earlier run then no longer leads to the same
    // actions.
    bool chance(double p) { return m_rng.generateDouble() < p; }

    Paste paste()
    {
        // One paste in fifty overfills the store.
        if (chance(0.02))
            return manyFrames();
        const int roll = pick(0, 99);
        // 30 in 100 pastes have 1 to 3 lines, 60 have 4 to 40, and 10 have 41 to 300.
        const int lineCount = roll < 30 ? pick(1, 3) : roll < 90 ? pick(4, 40) : pick(41, 300);
        // At most one huge line per paste. The value -1 matches no index, so the loop then makes
        // none.
        const int hugeAt = chance(0.03) ? pick(0, lineCount - 1) : -1;
        QStringList lines;
        std::map<QString, int> kinds;
        for (int i = 0; i < lineCount; ++i) {
            if (i == hugeAt) {
                lines << hugeLine();
                kinds[QStringLiteral("huge %1 chars").arg(lines.last().size())]++;
                continue;
            }
            // Of 100 lines, 45 are frames, 15 damaged, 22 noise and 18 empty. These are the kinds
            // as made; what counts as a frame in the box is decided later by isFrame() alone.
            const int kind = pick(0, 99);
            if (kind < 45) {
                lines << frameLine();
                kinds[QStringLiteral("frame")]++;
            } else if (kind < 60) {
                lines << damagedLine();
                kinds[QStringLiteral("damaged")]++;
            } else if (kind < 82) {
                lines << noiseLine();
                kinds[QStringLiteral("noise")]++;
            } else {
                lines << QString();
                kinds[QStringLiteral("empty")]++;
            }
        }
        Paste p;
        QString ending;
        // join() also fills ending, which must be done before the summary below uses it.
        p.text = join(lines, &ending);
        QStringList parts;
        for (const auto &[kind, n] : kinds)
            parts << QStringLiteral("%1 %2").arg(n).arg(kind);
        p.summary = QStringLiteral("%1 lines (%2), %3, %4 chars")
                        .arg(lineCount)
                        .arg(parts.join(QStringLiteral(", ")), ending)
                        .arg(p.text.size());
        return p;
    }

    // A frame line as a listener may paste it: cut letters, a sign that is not a digit,
    // lower case, blanks anywhere (rarely tens of thousands of them).
    QString frameLine()
    {
        // The changes below replace characters one for one from index 9 on and put in no blanks,
        // so marker and length stay and the line remains a frame.
        QString s = normalisedFrame();
        if (chance(0.5)) {
            static const QString digits = QStringLiteral("0123456789");
            static const QString cut = QStringLiteral("TAUV4E6BDN");
            // Indexes 9 to 47 are the 13 fields of three characters each; the tail begins at 48.
            for (int i = 9; i < 48; ++i) {
                // The index found is the digit's value and at once the place of its cut letter: 0
                // becomes T, 1 becomes A, 9 becomes N. A character that is no digit gives -1 and
                // is left alone, and 4 and 6 stand for themselves.
                const int d = static_cast<int>(digits.indexOf(s[i]));
                if (d >= 0 && !isSignPlace(i) && chance(0.3))
                    s[i] = cut[d];
            }
        }
        if (chance(0.1)) {
            static const QString signs = QStringLiteral("TAUVEBDN?.-+X\t");
            // Puts a cut letter, punctuation or a tab where a temperature has its sign. The upper
            // limit 13 matches the 14 characters of signs and has to change with them.
            s[kSignPlaces[static_cast<size_t>(pick(0, 4))]] = signs[pick(0, 13)];
        }
        if (chance(0.05)) {
            static const QString junk = QStringLiteral(".-+?,&HO\t");
            int at = pick(9, 47);
            s[at] = junk[pick(0, static_cast<int>(junk.size()) - 1)];
        }
        return dress(s);
    }

    // Makes near misses. Each of the five cases fails the frame rule by length or marker, and
    // dress() cannot repair one, since case and blanks do not count.
    QString damagedLine()
    {
        QString s = normalisedFrame();
        switch (pick(0, 4)) {
        case 0: // 59 characters
            s.remove(pick(0, kFrameLength - 1), 1);
            break;
        case 1: // 61 characters
            s.insert(pick(0, kFrameLength), QChar(QLatin1Char("\tX5.,"[pick(0, 4)])));
            break;
        case 2: { // a wrong marker letter
            // Only the nine marker letters are changed. The loop draws again until the letter
            // differs, because an equal one would leave a good frame.
            const int at = pick(0, 8);
            QChar c;
            do {
                c = QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"[pick(0, 36)]);
            } while (c == s[at]);
            s[at] = c;
            break;
        }
        case 3: // the marker cut short, still 60 characters
            // The line has its 60 characters but begins with the second letter of the marker, so
            // the length test alone would let it pass.
            s = s.mid(1) + QLatin1Char('A');
            break;
        default: // a tab in front
            s.prepend(QLatin1Char('\t'));
            break;
        }
        return dress(s);
    }

    QString noiseLine()
    {
        static const std::array<QString, 6> known{
            QStringLiteral("CAS2T DE QX9QX"),    QStringLiteral("vvv vvv cq cq"),
            QStringLiteral("cas2tftft"),         QStringLiteral("=== pass 2017-03-05 ==="),
            QStringLiteral("CAS2TFTFT 123 456"), QStringLiteral("73!"),
        };
        // One noise line in five is a typical phrase, among them the bare marker and a marker with
        // too few characters. The others are random, and about 8 in 100 of their characters come
        // from the odd list.
        if (chance(0.2))
            return known[static_cast<size_t>(pick(0, static_cast<int>(known.size()) - 1))];
        const int length = pick(0, 100);
        QString s;
        for (int i = 0; i < length; ++i) {
            if (chance(0.92))
                s += QChar(pick(32, 126));
            else
                s += oddCharacter();
        }
        return s;
    }

    // Returns a string and not a QChar, because U+1F4E1 needs two units. The length 1 is given
    // explicitly so that U+0000 comes through as a character. U+2028 and U+2029 break a line in
    // the box, so a paste may end up with more lines than its summary tells.
    QString oddCharacter()
    {
        const char32_t c = kOddCharacters[static_cast<size_t>(
            pick(0, static_cast<int>(kOddCharacters.size()) - 1))];
        return QString::fromUcs4(&c, 1);
    }

    // One line of 100 KB to 1 MB without a break; now and then a frame spread over
    // a great many blanks, which is still a frame.
    QString hugeLine()
    {
        const int length = pick(100'000, 1'000'000);
        // One huge line in four is a frame with 100,000 blanks or more put in at one place. It is
        // still a frame, and its blanks must survive into the stored raw text.
        if (chance(0.25)) {
            QString s = frameLine();
            s.insert(pick(0, static_cast<int>(s.size())), QString(length, QLatin1Char(' ')));
            return s;
        }
        static const QString alphabet = QStringLiteral("CAS2TFTFTAUVEBDN0123456789 abcdefxyz.,-+?");
        // The contents are undefined until the loop below has written each character.
        QString s(length, Qt::Uninitialized);
        for (QChar &c : s)
            c = alphabet[static_cast<qsizetype>(m_rng.bounded(static_cast<int>(alphabet.size())))];
        return s;
    }

    // Text for typing: mostly frame characters and blanks, some punctuation and odd ones.
    QString typed()
    {
        static const QString common = QStringLiteral("CAS2TFTFTcas2tftft0123456789 AUVEBDN.-");
        QString s;
        // At least one character, so typing over a selection does remove it, and a counter edit
        // has something to put in.
        const int n = pick(1, 6);
        for (int i = 0; i < n; ++i)
            s += chance(0.9) ? QString(common[pick(0, static_cast<int>(common.size()) - 1)])
                             : QString(QChar(pick(33, 126)));
        return s;
    }

private:
    // Eight unsigned fields of three characters fill 9 to 32. The five signed ones begin at 33,
    // 36, 39, 42 and 45, each with its sign character first.
    static bool isSignPlace(int i)
    {
        for (const int p : kSignPlaces) {
            if (p == i)
                return true;
        }
        return false;
    }

    QString normalisedFrame()
    {
        // A quarter of the lines is the worked example, a quarter a numbered frame, and half get
        // random values.
        switch (pick(0, 3)) {
        case 0:
            return QString::fromStdString(fx::kExampleNormalised);
        case 1:
            return QString::fromStdString(fx::numberedFrame(pick(1, 5000)));
        default: {
            // Indexed by channel. Entry 0 stays 0; channels 1 to 8 take three digits, and 9 to 13
            // a sign and two digits, hence their ranges.
            std::array<int, 14> n{};
            for (int k = 1; k <= 8; ++k)
                n[static_cast<size_t>(k)] = pick(0, 999);
            for (int k = 9; k <= 13; ++k)
                n[static_cast<size_t>(k)] = pick(-99, 99);
            std::string tail;
            // Twelve characters, which fill indexes 48 to 59 and complete the 60.
            for (int i = 0; i < 12; ++i)
                tail += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[pick(0, 35)];
            return QString::fromStdString(fx::frameLine(n, tail));
        }
        }
    }

    // Case and blanks as they come from decoders and hand copies.
    QString dress(QString s)
    {
        // 30 in 100 lines become all lower case. The second chance is drawn for the rest alone, so
        // about 7 in 100 get mixed case.
        if (chance(0.3))
            s = s.toLower();
        else if (chance(0.1)) {
            for (QChar &c : s)
                c = chance(0.5) ? c.toLower() : c;
        }
        // 25 in 100 lines are grouped, 25 get 1 to 10 blanks anywhere, 1 gets a long run of
        // blanks, and 49 stay as they are. The summary of a paste does not tell which.
        const int blanks = pick(0, 99);
        if (blanks < 25) {
            // Grouped like the worked example: marker, then groups of three.
            QString grouped;
            for (qsizetype i = 0; i < s.size(); ++i) {
                // Puts a blank before indexes 5, 9, 12, 15 and so on up to 45, and before 48: the
                // marker in two parts, thirteen groups of three, then the tail.
                if (i == 5 || i == 9 || (i > 9 && i < 48 && (i - 9) % 3 == 0) || i == 48)
                    grouped += QLatin1Char(' ');
                grouped += s[i];
            }
            s = grouped;
        } else if (blanks < 50) {
            const int n = pick(1, 10);
            for (int i = 0; i < n; ++i)
                s.insert(pick(0, static_cast<int>(s.size())), QLatin1Char(' '));
        } else if (blanks < 51) {
            s.insert(pick(0, static_cast<int>(s.size())),
                     QString(pick(1000, 40'000), QLatin1Char(' ')));
        }
        return s;
    }

    QString join(const QStringList &lines, QString *ending)
    {
        static const std::array<QString, 3> breaks{QStringLiteral("\r\n"), QStringLiteral("\n"),
                                                   QStringLiteral("\r")};
        static const std::array<QString, 4> names{QStringLiteral("CR LF"), QStringLiteral("LF"),
                                                  QStringLiteral("CR"), QStringLiteral("mixed")};
        // Style 3 draws a break afresh at each place. A CR, an empty line and an LF then meet as
        // CR LF and count as one break; userLines() joins them by the same rule, so the expected
        // lines still agree.
        const int style = pick(0, 3);
        *ending = names[static_cast<size_t>(style)];
        QString text;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                text += breaks[static_cast<size_t>(style == 3 ? pick(0, 2) : style)];
            text += lines[i];
        }
        // A break at the very end adds an empty last line to the box.
        if (chance(0.5)) {
            text += breaks[static_cast<size_t>(style == 3 ? pick(0, 2) : style)];
            *ending += QStringLiteral(", ending with a break");
        }
        return text;
    }

    Paste manyFrames()
    {
        // From 1001 to 1100 frames, so at least one is beyond the store and the status line must
        // tell so. The noise lines come on top of this number.
        const int frames = pick(kStoreSize + 1, kStoreSize + 100);
        QStringList lines;
        const int first = pick(1, 3000);
        for (int i = 0; i < frames; ++i) {
            if (chance(0.02))
                lines << noiseLine();
            QString line = QString::fromStdString(fx::numberedFrame(first + i));
            lines << (chance(0.2) ? line.toLower() : line);
        }
        Paste p;
        QString ending;
        p.text = join(lines, &ending);
        p.summary = QStringLiteral("%1 frame lines and %2 others, %3")
                        .arg(frames)
                        .arg(lines.size() - frames)
                        .arg(ending);
        return p;
    }

    QRandomGenerator &m_rng;
};

// What the window must show, kept from the actions alone.
struct Model
{
    // Position and maximum follow the scroll bar. The defaults here describe a window just opened,
    // and startProgram() relies on that when it resets the model with Model{}.
    int position = 1;
    int maximum = kStartMaximum;
    int frameCount = 0;     // FrameCount of the latest paste processing, 0 before any
    bool pasted = false;    // a paste processing has run
    QStringList frameLines; // the lines the latest processing stored, as they stand in the box
    QStringList lineBefore; // the box line before each of them; empty for the first line
    QString counter;        // what the last writer put into Text4
    int shown = 0;          // record in the value boxes and Text1; 0 for their start texts
    int highlighted = -1;   // channel of the yellow box; -1 before any selection
    int marked = -1;        // option button marked by the user; -1 for none
    int chartChannel = -1;  // what the chart holds: a channel over chartRows frames
    int chartRows = 0;
};

} // namespace

// Each turn of randomUse() draws an action, and that action both operates the form and updates the
// model. Changes of the box reach the model through onBoxChanged(), moves of the scroll bar
// through userMovedTo(), and option clicks through selectChannel(). The checks then compare the
// window with the model. Nothing in the model may be copied from the window without a check, or
// the two would agree by themselves.
class TestRandomUse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomUse_data();
    void randomUse();
    void cleanup();

private:
    // The order matters in two places: actionName() uses the value as an index, and nextAction()
    // takes everything up to Undo as an action that can change the box. A new action that changes
    // the box belongs before Undo.
    enum class Action {
        PasteReplacing,
        PasteInserting,
        SetText,
        EmptyText,
        Type,
        Delete,
        DeleteRange,
        Receive,
        Undo,
        ArrowClick,
        TrackClick,
        ScrollKey,
        Drag,
        Option,
        Report,
        Snapshot,
        Info,
        EditCounter,
        Restart,
        MarginClick,
        ChartClick,
    };

    static QString actionName(Action action);
    Action nextAction();
    void run(Action action);

    // Actions.
    void pasteByClipboard(bool replacing);
    void setText();
    void emptyText();
    void type();
    void deleteCharacters();
    void deleteRange();
    void receiveLine();
    void undo();
    void arrowClick();
    void trackClick();
    void scrollKey();
    void drag();
    void optionClick();
    void writeReport();
    void takeSnapshot();
    void openOrCloseInfo();
    void editCounter();
    void restart();
    void marginClick();
    void chartClick();
    void startProgram();

    void placeCursor(bool selecting);
    void expectBoxLines(const QString &pasted);
    void userMovedTo(int position);

    // The model's side of the program's procedures.
    void onBoxChanged();
    void frameDisplay();
    void selectChannel(int channel, bool byUser);

    void checkWindow();
    void checkChart(bool everyRow);
    void checkStoredLines();

    void note(const QString &what);
    QString failure(const QString &what) const;

    // Goes through m_text, so it can be used once randomUse() has made the TextMaker.
    int pick(int low, int high) { return m_text->pick(low, high); }
    bool chance(double p) { return m_text->chance(p); }

    // Declared before m_text, so it is destroyed after it; the TextMaker refers to this generator.
    std::unique_ptr<QRandomGenerator> m_rng;
    std::unique_ptr<TextMaker> m_text;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_bin;
    QTemporaryDir m_data; // XDG_DATA_HOME: the station logs of what is received
    std::unique_ptr<Form1> m_form;
    Model m_model;
    quint32 m_seed = 0;
    int m_actions = 0;
    int m_index = 0;
    bool m_verbose = false;
    QString m_status;             // what the processings of this action leave in the status line
    // Set by onBoxChanged() and cleared at the start of each turn. The actions read it straight
    // after a key or call to see whether the box reported a change.
    bool m_processed = false;     // a processing ran during this action
    bool m_chartLoaded = false;   // the chart was loaded during this action
    std::deque<QString> m_recent; // the last actions, for the failure message
    std::map<QString, int> m_tally;
    std::map<QString, qint64> m_time; // ms per kind of action, checks included
    int m_untouchedBox = 0;           // actions before the box may change
    // Watches the receiver without owning it, and turns null when the object is deleted.
    QPointer<fx::FakeLineSource> m_receiver;
    bool m_receiving = false; // the box changes by a received line
};

// QFAIL returns from the function it stands in, so this works in functions returning void, and the
// caller goes on unless it asks QTest::currentTestFailed(). The do-while makes it one statement,
// which lets it stand in an if and else without braces.
#define EXPECT(cond, what)                                                                         \
    do {                                                                                           \
        if (!(cond))                                                                               \
            QFAIL(qPrintable(failure(what)));                                                      \
    } while (false)

// Evaluates both sides once and keeps copies for the message. The compared type needs an overload
// of shown(); a qsizetype would be ambiguous between int and bool, hence the int(...) around sizes
// at the calls.
#define EXPECT_SAME(actual, expected, what)                                                        \
    do {                                                                                           \
        const auto a_ = (actual);                                                                  \
        const auto e_ = (expected);                                                                \
        if (!(a_ == e_))                                                                           \
            QFAIL(qPrintable(failure(QStringLiteral("%1: got %2, expected %3")                     \
                                         .arg(QString(what), shown(a_), shown(e_)))));             \
    } while (false)

void TestRandomUse::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Set before the first Form1 exists, so that the logs of received lines land in the temporary
    // folder and not in the user's own data.
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
}

void TestRandomUse::randomUse_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("actions");
    const quint32 seed = seedFromEnvironment();
    const int actions = actionsFromEnvironment();
    // The row's name carries seed and length, so the test log alone tells how to repeat the run.
    QTest::addRow("seed %u, %d actions", seed, actions) << seed << actions;
}

void TestRandomUse::randomUse()
{
    QFETCH(quint32, seed);
    QFETCH(int, actions);
    // Kept as members for failure(), which has to name them from any depth.
    m_seed = seed;
    m_actions = actions;
    m_verbose = qEnvironmentVariableIntValue("VOSTREL_RANDOM_VERBOSE") != 0;
    qInfo("seed %u, %d actions (repeat with VOSTREL_RANDOM_SEED=%u VOSTREL_RANDOM_ACTIONS=%d)",
          seed, actions, seed, actions);

    m_rng = std::make_unique<QRandomGenerator>(seed);
    m_text = std::make_unique<TextMaker>(*m_rng);
    m_folder = std::make_unique<QTemporaryDir>();
    m_bin = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid() && m_bin->isValid());
    QVERIFY(writeStandIn(m_bin->path(), "exit 0"));
    PathGuard path;
    path.putFirst(m_bin->path());

    startProgram();
    // A failed check in startProgram() has left that function alone, so the run must be ended
    // here. The same question follows each call below that can fail.
    if (QTest::currentTestFailed())
        return;

    QElapsedTimer clock;
    clock.start();
    // Counts from 1; messages with action 0 come from the first start.
    for (m_index = 1; m_index <= m_actions; ++m_index) {
        m_processed = false;
        m_chartLoaded = false;
        const Action action = nextAction();
        const qint64 started = clock.elapsed();
        // Read before the action. onBoxChanged() works on m_status, so it needs the old text to
        // know whether there is a message about too many frames to take back.
        const QString status = m_form->Label2->text();
        m_status = status;
        run(action);
        if (QTest::currentTestFailed())
            return;
        // Only the report, the snapshot and the processing write the status line: a paste
        // of too many frames tells so, and a later one that keeps every frame takes it back.
        if (m_processed)
            EXPECT_SAME(m_form->Label2->text(), m_status, "status line");
        else if (action != Action::Report && action != Action::Snapshot
                 && action != Action::Restart)
            EXPECT_SAME(m_form->Label2->text(), status, "status line left alone");
        // The stored lines are compared in full only after the box has changed, since this goes
        // through every line and every frame.
        if (m_processed) {
            checkStoredLines();
            if (QTest::currentTestFailed())
                return;
        }
        // Let the chart redraw and the window paint, as between two user actions.
        QCoreApplication::processEvents();
        // processEvents() does not delete objects given to deleteLater(). Without this they would
        // pile up over thousands of actions.
        if (m_index % 50 == 0)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Comes after the events above, so that the chart has taken over its new rows.
        checkWindow();
        if (QTest::currentTestFailed())
            return;
        // Includes the checks and the repaint, so the times show what a kind of action costs the
        // run as a whole.
        m_time[actionName(action)] += clock.elapsed() - started;
    }

    QStringList tally;
    for (const auto &[name, n] : m_tally)
        tally << QStringLiteral("%1 %2 (%3 ms)").arg(n).arg(name).arg(m_time[name]);
    qInfo("%d actions in %lld ms: %s", m_actions, static_cast<long long>(clock.elapsed()),
          qPrintable(tally.join(QStringLiteral(", "))));
}

void TestRandomUse::cleanup()
{
    // Runs after a failed test too, so the form may be missing and Info may be open or not.
    if (m_form && m_form->infoWindow())
        m_form->infoWindow()->close();
    m_form.reset();    // a converter still running is let go and finishes
    QTest::qWait(200); // the stand-in ends at once; its process object goes with its end
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bin.reset();
    m_folder.reset();
}

QString TestRandomUse::actionName(Action action)
{
    // In the order of Action, with one entry for each of its values. These names are also the keys
    // of m_tally and m_time.
    static const std::array<const char *, 21> names{"pastes over everything",
                                                    "pastes at the cursor",
                                                    "texts set",
                                                    "emptyings",
                                                    "typings",
                                                    "deletions",
                                                    "range deletions",
                                                    "received lines",
                                                    "undos",
                                                    "arrow clicks",
                                                    "track clicks",
                                                    "scroll keys",
                                                    "drags",
                                                    "option clicks",
                                                    "reports",
                                                    "snapshots",
                                                    "Info opens/closes",
                                                    "counter edits",
                                                    "restarts",
                                                    "margin clicks",
                                                    "chart clicks"};
    return QString::fromLatin1(names[static_cast<size_t>(action)]);
}

TestRandomUse::Action TestRandomUse::nextAction()
{
    // Relative weights with a sum of 225: typing, at 24, comes up in about 11 of 100 actions, a
    // restart in about one of 225. The order here is free; each entry names its action.
    static const std::array<std::pair<Action, int>, 21> weights{{
        {Action::PasteReplacing, 16},
        {Action::PasteInserting, 12},
        {Action::SetText, 10},
        {Action::EmptyText, 4},
        {Action::Type, 24},
        {Action::Delete, 16},
        {Action::DeleteRange, 10},
        {Action::Receive, 14},
        {Action::Undo, 2},
        {Action::ArrowClick, 20},
        {Action::TrackClick, 12},
        {Action::ScrollKey, 16},
        {Action::Drag, 10},
        {Action::Option, 24},
        {Action::Report, 6},
        {Action::Snapshot, 2},
        {Action::Info, 4},
        {Action::EditCounter, 2},
        {Action::Restart, 1},
        {Action::MarginClick, 10},
        {Action::ChartClick, 10},
    }};
    int total = 0;
    for (const auto &[action, weight] : weights)
        total += weight;
    for (;;) {
        // Walks down the list, taking off each weight passed. A roll of 30 leaves 14 after the
        // first entry and 2 after the second, and 2 is below 10, so the text is set.
        int roll = pick(0, total - 1);
        for (const auto &[action, weight] : weights) {
            if (roll < weight) {
                // A while after each start the box is left alone: the window before any paste.
                const bool changesBox = action <= Action::Undo;
                // break leaves the inner loop alone; the outer one then rolls again. The count
                // goes down with accepted actions only, so the box stays untouched for the full
                // number drawn.
                if (changesBox && m_untouchedBox > 0)
                    break;
                m_untouchedBox = std::max(0, m_untouchedBox - 1);
                return action;
            }
            roll -= weight;
        }
    }
}

void TestRandomUse::run(Action action)
{
    // Counted before the action runs, so a failing one is in the tally too.
    m_tally[actionName(action)]++;
    switch (action) {
    case Action::PasteReplacing:
        return pasteByClipboard(true);
    case Action::PasteInserting:
        return pasteByClipboard(false);
    case Action::SetText:
        return setText();
    case Action::EmptyText:
        return emptyText();
    case Action::Type:
        return type();
    case Action::Delete:
        return deleteCharacters();
    case Action::DeleteRange:
        return deleteRange();
    case Action::Receive:
        return receiveLine();
    case Action::Undo:
        return undo();
    case Action::ArrowClick:
        return arrowClick();
    case Action::TrackClick:
        return trackClick();
    case Action::ScrollKey:
        return scrollKey();
    case Action::Drag:
        return drag();
    case Action::Option:
        return optionClick();
    case Action::Report:
        return writeReport();
    case Action::Snapshot:
        return takeSnapshot();
    case Action::Info:
        return openOrCloseInfo();
    case Action::EditCounter:
        return editCounter();
    case Action::Restart:
        return restart();
    case Action::MarginClick:
        return marginClick();
    case Action::ChartClick:
        return chartClick();
    }
}

// --- Actions -------------------------------------------------------------------------------

void TestRandomUse::pasteByClipboard(bool replacing)
{
    TextMaker::Paste p = m_text->paste();
    if (p.text.isEmpty())
        p.text = QStringLiteral(" "); // an empty clipboard pastes nothing
    note(QStringLiteral("Ctrl+V %1: %2")
             .arg(replacing ? QStringLiteral("over everything") : QStringLiteral("at the cursor"),
                  p.summary));
    // The text goes through the real clipboard and the key, so the box's own paste handling is
    // tested. setText() is the shorter way past it.
    QApplication::clipboard()->setText(p.text);
    PasteBox *box = m_form->Text3;
    box->setFocus();
    if (replacing)
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    else
        placeCursor(chance(0.2));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // The box reports its change while the key is being handled, so the flag must be set by now.
    EXPECT(m_processed, QStringLiteral("a paste must run the paste processing"));
    // After a paste at the cursor the new text depends on what stood around it. That case is left
    // to the model, which reads the box, and to the checks of the stored lines.
    if (replacing)
        expectBoxLines(p.text);
}

void TestRandomUse::setText()
{
    const TextMaker::Paste p = m_text->paste();
    note(QStringLiteral("text set: %1").arg(p.summary));
    m_form->Text3->setPlainText(p.text);
    EXPECT(m_processed, QStringLiteral("a new text must run the paste processing"));
    expectBoxLines(p.text);
}

void TestRandomUse::emptyText()
{
    PasteBox *box = m_form->Text3;
    if (chance(0.5)) {
        note(QStringLiteral("text set empty"));
        box->setPlainText(QString());
        EXPECT(m_processed, QStringLiteral("emptying the box must run the paste processing"));
    } else {
        note(QStringLiteral("Ctrl+A, Delete"));
        // On a box already empty these keys change nothing, so no processing is demanded here,
        // unlike after setPlainText().
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
    }
    // A document counts its last paragraph end as a character, so an empty one has 1.
    EXPECT_SAME(box->document()->characterCount(), 1, "characters left in the box");
}

void TestRandomUse::type()
{
    PasteBox *box = m_form->Text3;
    box->setFocus();
    // One in ten is a line break, one in ten an odd character, the rest ordinary typing. No
    // processing is demanded, because the box may refuse a character; if the text changes,
    // onBoxChanged() hears of it.
    const int kind = pick(0, 9);
    if (kind == 0) {
        const bool shift = chance(0.3);
        note(shift ? QStringLiteral("Shift+Return") : QStringLiteral("Return"));
        placeCursor(false);
        QTest::keyClick(box, Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
    } else if (kind == 1) {
        const QString c = m_text->oddCharacter();
        // Shows the code point and not the character, since several of them are invisible. A tab
        // reads U+0009.
        note(QStringLiteral("type U+%1").arg(c.toUcs4().value(0), 4, 16, QLatin1Char('0')));
        placeCursor(false);
        if (c == QStringLiteral("\t"))
            QTest::keyClick(box, Qt::Key_Tab);
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, c, Qt::NoModifier);
    } else {
        const QString s = m_text->typed();
        note(QStringLiteral("type %1").arg(shown(s)));
        placeCursor(chance(0.1));
        QTest::keyClicks(box, s);
    }
}

void TestRandomUse::deleteCharacters()
{
    const bool backwards = chance(0.5);
    const int n = pick(1, 4);
    note(QStringLiteral("%1 x %2").arg(backwards ? "Backspace" : "Delete").arg(n));
    PasteBox *box = m_form->Text3;
    box->setFocus();
    placeCursor(false);
    // At either end of the text a key may have nothing to delete, which is allowed here.
    for (int i = 0; i < n; ++i)
        QTest::keyClick(box, backwards ? Qt::Key_Backspace : Qt::Key_Delete);
}

void TestRandomUse::deleteRange()
{
    PasteBox *box = m_form->Text3;
    box->setFocus();
    const int how = pick(0, 3);
    static const std::array<const char *, 4> names{"Delete", "Backspace", "Ctrl+X", "typing over"};
    note(QStringLiteral("select a range, %1").arg(names[static_cast<size_t>(how)]));
    // Anchor and position may fall on the same place, so the selection can be empty; the check at
    // the end holds then as well.
    placeCursor(true);
    switch (how) {
    case 0:
        QTest::keyClick(box, Qt::Key_Delete);
        break;
    case 1:
        QTest::keyClick(box, Qt::Key_Backspace);
        break;
    case 2:
        QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
        break;
    default:
        QTest::keyClicks(box, m_text->typed());
        break;
    }
    EXPECT(!box->textCursor().hasSelection(), QStringLiteral("the selection is gone"));
}

// A receiver's line lands at the end of the box; the user's cursor, selection and view stay.
void TestRandomUse::receiveLine()
{
    // Six received lines in ten are frames, two damaged and two a few typed characters, since the
    // second chance is drawn for the remaining 40 in 100.
    QString line = chance(0.6)   ? m_text->frameLine()
                   : chance(0.5) ? m_text->damagedLine()
                                 : m_text->typed();
    // A receiver hands over single lines. A break inside would make two lines of it, and the
    // comparison below would no longer be about one appended line.
    line.remove(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")));
    if (line.isEmpty())
        line = QStringLiteral("E");
    note(QStringLiteral("received %1").arg(shown(line.left(80))));
    PasteBox *box = m_form->Text3;
    // The raw text keeps paragraph and line separators apart, so the comparison below also notices
    // a changed kind of break.
    const QString before = box->document()->toRawText();
    const int anchor = box->textCursor().anchor();
    const int position = box->textCursor().position();
    const int down = box->verticalScrollBar()->value();
    const int across = box->horizontalScrollBar()->value();
    EXPECT(m_receiver && m_receiver->isRunning(), QStringLiteral("the receiver runs"));
    // The flag has to surround the call: onBoxChanged() runs inside send() and decides by it
    // whether the position follows the new frame and the channel stays.
    m_receiving = true;
    m_receiver->send(line);
    m_receiving = false;
    EXPECT(m_processed, QStringLiteral("a received line must run the paste processing"));
    // No break is added to an empty box or after a closing one. A box holding "abc" becomes "abc",
    // the time line and the received line, three paragraphs in all.
    const bool onOwnLine = before.isEmpty() || before.endsWith(QChar::ParagraphSeparator)
                           || before.endsWith(QChar::LineSeparator);
    EXPECT(box->document()->toRawText()
               == before + (onOwnLine ? QString() : QString(QChar::ParagraphSeparator))
                      + kReceivedTimeLine + QChar(QChar::ParagraphSeparator) + line,
           QStringLiteral("the line is appended on a line of its own, after its time line"));
    // Even a cursor standing at the very end must stay where it was, although the new text goes in
    // at that place.
    EXPECT_SAME(box->textCursor().anchor(), anchor, "cursor anchor after a received line");
    EXPECT_SAME(box->textCursor().position(), position, "cursor after a received line");
    EXPECT_SAME(box->verticalScrollBar()->value(), down, "box view after a received line");
    EXPECT_SAME(box->horizontalScrollBar()->value(), across, "box view after a received line");
}

// Nothing is demanded after the key, since there may be no step to take back: setPlainText()
// clears the undo history.
void TestRandomUse::undo()
{
    const bool redo = chance(0.3);
    note(redo ? QStringLiteral("Ctrl+Shift+Z") : QStringLiteral("Ctrl+Z"));
    QTest::keyClick(m_form->Text3, Qt::Key_Z,
                    redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
}

// Moves the text cursor: set by a click-like jump to any place, or by navigation keys.
void TestRandomUse::placeCursor(bool selecting)
{
    PasteBox *box = m_form->Text3;
    QTextDocument *doc = box->document();
    // characterCount() includes the closing paragraph end, so one less is the last place a cursor
    // can take.
    const int end = doc->characterCount() - 1;
    if (chance(0.6)) {
        QTextCursor c(doc);
        c.setPosition(pick(0, end));
        // Setting the position first and then moving with the anchor kept selects in either
        // direction.
        if (selecting)
            c.setPosition(pick(0, end), QTextCursor::KeepAnchor);
        box->setTextCursor(c);
        return;
    }
    static const std::array<Qt::Key, 8> keys{Qt::Key_Home,   Qt::Key_End,     Qt::Key_Up,
                                             Qt::Key_Down,   Qt::Key_Left,    Qt::Key_Right,
                                             Qt::Key_PageUp, Qt::Key_PageDown};
    // Keys start from wherever the cursor was left, which reaches states a jump does not. Shift
    // makes the selection, and Ctrl is added to about one key in five.
    const int n = pick(1, 3);
    for (int i = 0; i < n; ++i) {
        Qt::KeyboardModifiers mods = selecting ? Qt::ShiftModifier : Qt::NoModifier;
        if (chance(0.2))
            mods |= Qt::ControlModifier;
        QTest::keyClick(box, keys[static_cast<size_t>(pick(0, static_cast<int>(keys.size()) - 1))],
                        mods);
    }
}

void TestRandomUse::arrowClick()
{
    FrameScrollBar *bar = m_form->HScroll1;
    const bool forward = chance(0.5);
    note(QStringLiteral("click the %1 arrow").arg(forward ? "right" : "left"));
    const QRect arrow
        = partOf(bar, forward ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine);
    EXPECT(!arrow.isEmpty(), QStringLiteral("the scroll bar has arrows"));
    // Asked before the click, which might change it. On a disabled bar the model stays as it is,
    // and checkWindow() then proves that the window did too.
    const bool enabled = bar->isEnabled();
    QTest::mouseClick(bar, Qt::LeftButton, {}, arrow.center());
    if (enabled)
        userMovedTo(std::clamp(m_model.position + (forward ? 1 : -1), 1, m_model.maximum));
}

void TestRandomUse::trackClick()
{
    FrameScrollBar *bar = m_form->HScroll1;
    bool forward = chance(0.5);
    QRect track = partOf(bar, forward ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage);
    // With the thumb at one end there is no track on that side, so the other side is tried. When
    // the thumb fills the groove neither exists and the action is skipped.
    if (track.width() < 1) {
        forward = !forward;
        track = partOf(bar, forward ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage);
    }
    if (track.width() < 1) {
        note(QStringLiteral("track click skipped: no track beside the thumb"));
        return;
    }
    const QPoint at(pick(track.left(), track.right()), pick(track.top(), track.bottom()));
    note(QStringLiteral("click the track %1 of the thumb at x=%2")
             .arg(forward ? "right" : "left")
             .arg(at.x()));
    const bool enabled = bar->isEnabled();
    QTest::mouseClick(bar, Qt::LeftButton, {}, at);
    // A click on the track moves by a single frame, like an arrow, and not towards the place
    // clicked.
    if (enabled)
        userMovedTo(std::clamp(m_model.position + (forward ? 1 : -1), 1, m_model.maximum));
}

void TestRandomUse::scrollKey()
{
    static const std::array<std::pair<Qt::Key, const char *>, 8> keys{{
        {Qt::Key_Left, "Left"},
        {Qt::Key_Right, "Right"},
        {Qt::Key_Up, "Up"},
        {Qt::Key_Down, "Down"},
        {Qt::Key_PageUp, "PageUp"},
        {Qt::Key_PageDown, "PageDown"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
    }};
    const auto &[key, name] = keys[static_cast<size_t>(pick(0, static_cast<int>(keys.size()) - 1))];
    note(QStringLiteral("key %1 on the scroll bar").arg(name));
    FrameScrollBar *bar = m_form->HScroll1;
    const bool enabled = bar->isEnabled();
    bar->setFocus();
    QTest::keyClick(bar, key);
    if (!enabled)
        return;
    // Computed from the model and not read from the bar, so a wrong step shows up in
    // userMovedTo(). Right, Down and PageDown share the default branch; the page keys also move by
    // one.
    int to = m_model.position;
    switch (key) {
    case Qt::Key_Home:
        to = 1;
        break;
    case Qt::Key_End:
        to = m_model.maximum;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        to = std::max(1, to - 1);
        break;
    default:
        to = std::min(m_model.maximum, to + 1);
        break;
    }
    userMovedTo(to);
}

// Press on the thumb, move, release: the position changes at the release only.
void TestRandomUse::drag()
{
    FrameScrollBar *bar = m_form->HScroll1;
    const QRect thumb = partOf(bar, QStyle::SC_ScrollBarSlider);
    const QRect groove = partOf(bar, QStyle::SC_ScrollBarGroove);
    const QPoint press = thumb.center();
    // The release may lie up to 30 pixels beyond either end of the bar, as when a hand overshoots.
    QPoint to(pick(-30, bar->width() + 30), pick(0, bar->height() - 1));
    // QTest takes the point (0, 0) for "the middle of the widget": keep off it.
    const auto offNull = [](QPoint p) { return p.isNull() ? QPoint(0, 1) : p; };
    to = offNull(to);
    const int steps = pick(1, 4);
    note(QStringLiteral("drag the thumb from x=%1 to x=%2 in %3 moves")
             .arg(press.x())
             .arg(to.x())
             .arg(steps));
    const bool enabled = bar->isEnabled();
    const int before = m_model.position;
    QTest::mousePress(bar, Qt::LeftButton, {}, press);
    for (int i = 1; i <= steps; ++i) {
        // Equal steps from the press to the target; the last one is the target itself. From x=100
        // to x=40 in 4 moves they are 85, 70, 55 and 40.
        const QPoint via = offNull(press + (to - press) * i / steps);
        QTest::mouseMove(bar, via);
        // The value must stand still until the button is released, so no frame is loaded on the
        // way.
        EXPECT_SAME(int(bar->Value()), before, "position while dragging");
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    if (!enabled) {
        EXPECT_SAME(int(bar->Value()), before, "position of a disabled scroll bar");
        return;
    }
    // Where the thumb lands depends on the style's geometry, so the new position is read from the
    // bar. It is then held against what is known: the range, the direction, and the exact ends for
    // a drag beyond the groove.
    const int after = bar->Value();
    EXPECT(after >= 1 && after <= m_model.maximum,
           QStringLiteral("dragged to %1, outside 1 to %2").arg(after).arg(m_model.maximum));
    if (to.x() > press.x())
        EXPECT(after >= before,
               QStringLiteral("dragged right but went from %1 to %2").arg(before).arg(after));
    if (to.x() < press.x())
        EXPECT(after <= before,
               QStringLiteral("dragged left but went from %1 to %2").arg(before).arg(after));
    if (to.x() <= groove.left())
        EXPECT_SAME(after, 1, "position dragged past the left end");
    if (to.x() >= groove.right() + thumb.width())
        EXPECT_SAME(after, m_model.maximum, "position dragged past the right end");
    // Takes over the checked position and lets the model show that frame; counter and value boxes
    // are compared later in checkWindow().
    userMovedTo(after);
}

void TestRandomUse::optionClick()
{
    // Channel 0 is left out, so the model never expects its button to be marked.
    const int channel = pick(1, 13);
    OptionButton *button = m_form->Option1[static_cast<size_t>(channel)];
    // The button may be wider than its own label and indicator. The click stays within the smaller
    // of both widths, a few pixels off the edge.
    const int right = std::min(button->width(), button->sizeHint().width()) - 3;
    const QPoint at(pick(2, right), button->height() / 2);
    note(QStringLiteral("click option %1 (%2) at x=%3")
             .arg(channel)
             .arg(kNames[channel])
             .arg(at.x()));
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    selectChannel(channel, true);
}

void TestRandomUse::writeReport()
{
    note(QStringLiteral("TLMFile > Write Textfile"));
    m_form->MnuWriteTextfile->trigger();
    const QString path = QDir::toNativeSeparators(m_folder->filePath("zov2i_tlm.txt"));
    EXPECT_SAME(m_form->Label2->text(), path + " has been written", "status line");
    // Each line ends in CR LF, so splitting at LF gives an empty piece after the last one: 13
    // pieces are 12 lines. The CR stays at the end of each piece, which is why the raw line below
    // is compared with one.
    const QList<QByteArray> lines = readFile(path).split('\n');
    EXPECT_SAME(int(lines.size()), 13, "lines of the report, each ended by CR LF");
    EXPECT_SAME(lines[3], m_form->Text1->text().toUtf8() + '\r', "raw line of the report");
}

void TestRandomUse::takeSnapshot()
{
    // Without the wait the converter may report during a later action. The turn's own status check
    // copes with that, since it takes the text standing at the start of the action.
    const bool wait = chance(0.3);
    note(QStringLiteral("click S%1").arg(wait ? ", wait for the converter" : ""));
    QTest::mouseClick(m_form->Command1, Qt::LeftButton);
    const QString bmp = QDir::toNativeSeparators(m_folder->filePath("rura2d_05032017.bmp"));
    const QString png = QDir::toNativeSeparators(m_folder->filePath("rura2d_05032017.png"));
    EXPECT_SAME(m_form->Label2->text(), bmp + " saved", "status line");
    EXPECT_SAME(QImage(bmp).size(), QSize(760, 551), "snapshot size");
    if (wait) {
        QElapsedTimer waited;
        waited.start();
        // qWait() lets the event loop run, without which the converter's end would not be noticed.
        // After 20 seconds the check below fails with the text then on show.
        while (m_form->Label2->text() != png + " converted and saved" && waited.elapsed() < 20000)
            QTest::qWait(5);
        EXPECT_SAME(m_form->Label2->text(), png + " converted and saved", "status line");
        EXPECT(recordedArguments(m_bin->path()) == expectedArguments(bmp),
               QStringLiteral("converter arguments"));
    }
}

void TestRandomUse::openOrCloseInfo()
{
    // Turns Info into the opposite of its present state, so one action covers opening and closing
    // at any time.
    if (Info *info = m_form->infoWindow(); info && info->isVisible()) {
        note(QStringLiteral("close Info"));
        info->close();
        EXPECT(!m_form->infoWindow() || !m_form->infoWindow()->isVisible(),
               QStringLiteral("Info closed"));
    } else {
        note(QStringLiteral("Info"));
        m_form->MnuInfo->trigger();
        EXPECT(m_form->infoWindow() && m_form->infoWindow()->isVisible(),
               QStringLiteral("Info open"));
    }
    EXPECT(m_form->isVisible(), QStringLiteral("the main window stays"));
}

// The counter is an ordinary text box: what the user types stands until the next write.
void TestRandomUse::editCounter()
{
    const QString s = m_text->typed();
    note(QStringLiteral("type %1 over the counter").arg(shown(s)));
    QLineEdit *counter = m_form->Text4;
    QTest::keyClick(counter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(counter, s);
    // The text stands in the model until the next frameDisplay() or box change writes the counter
    // anew, just as in the window.
    m_model.counter = s;
}

// File > Exit, then the program starts again with a fresh window and store.
void TestRandomUse::restart()
{
    note(QStringLiteral("File > Exit, start again"));
    // Leaves by the menu, which has to close Info along with the main window; otherwise Info would
    // outlive the program's exit.
    m_form->MnuFileExit->trigger();
    EXPECT(!m_form->isVisible(), QStringLiteral("the main window is closed"));
    EXPECT(!m_form->infoWindow() || !m_form->infoWindow()->isVisible(),
           QStringLiteral("Info is closed"));
    startProgram();
}

void TestRandomUse::startProgram()
{
    // The old window is fully gone, with everything it handed to deleteLater(), before the next
    // one is made. Nothing of it can then answer in place of the new one.
    m_form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_model = Model{};
    // For up to 30 actions the box stays empty, so scrolling, options and reports also meet a
    // window that has seen no paste.
    m_untouchedBox = pick(0, 30);
    m_form = std::make_unique<Form1>(m_folder->path());
    // The fixed date is set before any action can take a snapshot, because the file names are
    // built from it.
    m_form->setToday([] { return kToday; });
    m_form->show();
    EXPECT(QTest::qWaitForWindowExposed(m_form.get()), QStringLiteral("the window shows"));
    // After the window's own handler, so the model sees the text the program processed.
    connect(m_form->Text3, &QPlainTextEdit::textChanged, this, &TestRandomUse::onBoxChanged);
    m_receiver = new fx::FakeLineSource;
    // With a fixed clock the time line before each received line is the constant the checks
    // compare with.
    m_receiver->setUtcClock([] { return kReceivedAt; });
    m_form->receiveFrom(m_receiver, m_form->MnuFldigi);
}

// A click on the margin beside any line: a frame line within the store shows its frame.
void TestRandomUse::marginClick()
{
    PasteBox *box = m_form->Text3;
    // Lines are counted over the whole box here, Shift+Enter lines included, as the margin counts
    // them; the paragraph is looked up from that number.
    const QStringList lines = boxLines(box->document());
    const int line = pick(0, static_cast<int>(lines.size()) - 1);
    // Its paragraph, then the Shift+Enter breaks before it.
    int first = 0;
    QTextBlock block = box->document()->begin();
    for (; block.isValid(); block = block.next()) {
        const int n = static_cast<int>(block.text().count(QChar(0x2028))) + 1;
        if (line < first + n)
            break;
        first += n;
    }
    EXPECT(block.isValid(), QStringLiteral("line %1 lies in a paragraph").arg(line + 1));
    const QStringList parts = block.text().split(QChar(0x2028));
    int offset = 0;
    // Adds up the lines before the wanted one within the paragraph; the + 1 is the separator after
    // each.
    for (int j = 0; j < line - first; ++j)
        offset += static_cast<int>(parts[j].size()) + 1;
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + offset);
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
    // Read after the scrolling, since the place on screen changes with it.
    const int y = box->cursorRect(cursor).center().y();

    int frame = 0;
    if (isFrame(lines[line])) {
        // The frame's number is the count of frame lines up to and including this one. It stays 0
        // for any other line.
        for (int i = 0; i <= line; ++i)
            frame += isFrame(lines[i]) ? 1 : 0;
    }
    note(QStringLiteral("click the margin beside line %1 (frame %2)").arg(line + 1).arg(frame));
    QTest::mouseClick(box->margin(), Qt::LeftButton, {}, QPoint(3, y));
    // Noise, near misses and frames beyond the store must leave the bar alone. For a frame within
    // the store, userMovedTo() also covers the click beside the frame already shown.
    if (m_model.pasted && frame >= 1 && frame <= m_model.frameCount)
        userMovedTo(frame);
    else
        EXPECT_SAME(int(m_form->HScroll1->Value()), m_model.position, "scroll position stays");
}

// Rests the pointer on a point of the chart, reads it, and clicks it.
void TestRandomUse::chartClick()
{
    ChartControl *chart = m_form->MSChart1;
    // Brings the chart up to date before its rows and point positions are read.
    chart->flush();
    const int rows = chart->rowCount();
    if (rows == 0) {
        note(QStringLiteral("click the empty chart"));
        QTest::mouseClick(chart->viewport(), Qt::LeftButton, {},
                          chart->viewport()->rect().center());
        EXPECT_SAME(int(m_form->HScroll1->Value()), m_model.position, "scroll position stays");
        return;
    }
    const int row = pick(1, rows);
    const QPoint at = chart->pointPosition(row);
    note(QStringLiteral("rest on and click chart point %1 of %2").arg(row).arg(rows));
    // Straight to the chart: QTest::mouseMove would run the event loop, and a converter's
    // late report must not land inside this action.
    QMouseEvent move(QEvent::MouseMove, at, chart->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart->viewport(), &move);
    // The nearest point: the pointed one, or a neighbour when points lie closer than a pixel.
    const QString readout = chart->readoutText();
    static const QRegularExpression form(QStringLiteral("^frame ([0-9]+): "));
    const QRegularExpressionMatch match = form.match(readout);
    EXPECT(match.hasMatch(), QStringLiteral("chart readout: %1").arg(shown(readout)));
    // What follows is checked against the frame the readout names, not the row drawn above,
    // because a neighbour may lie just as near to the pixel.
    const int read = match.captured(1).toInt();
    // Allows for as many rows as share a pixel column, plus one for rounding. 1000 rows over 400
    // pixels give 2 + 1 = 3, and 4 rows give 0 + 1 = 1. std::max() avoids a division by zero for a
    // plot without width.
    const int slack = rows / std::max(1, static_cast<int>(chart->chart()->plotArea().width())) + 1;
    EXPECT(std::abs(read - row) <= slack,
           QStringLiteral("chart readout of point %1 names frame %2").arg(row).arg(read));
    // Takes the channel the chart was loaded with and not the highlighted one: the two differ once
    // an option is clicked while the box holds no frame.
    const std::string_view unit
        = vostrel::kChannels[static_cast<size_t>(m_model.chartChannel)].unit;
    // Put together as the readout should be: label, value, the unit where the channel has one, and
    // the time where the frame has one.
    QString expected
        = QStringLiteral("frame %1: %2").arg(chart->rowLabel(read), chart->dataText(read));
    if (!unit.empty())
        expected += QLatin1Char(' ')
                    + QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
    // A received frame follows its time line; one the user has edited since may
    // still give some time, or none.
    const QString timeLine
        = read >= 1 && read <= m_model.lineBefore.size() ? m_model.lineBefore[read - 1] : QString();
    if (timeLine == kReceivedTimeLine)
        expected += QStringLiteral(" \u00B7 2017-03-05 08:00:00 UTC \u00B7 fake");
    if (timeLine.startsWith(QLatin1Char('#')) && timeLine != kReceivedTimeLine)
        EXPECT(readout == expected || readout.startsWith(expected + QStringLiteral(" \u00B7 ")),
               QStringLiteral("chart readout: %1, expected %2 and maybe a time")
                   .arg(shown(readout), shown(expected)));
    else
        EXPECT_SAME(readout, expected, "chart readout");

    // A text without frames leaves the chart's old rows in place while the scroll range is empty.
    // The points can then still be clicked, and the position must not move.
    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, at);
    // Through the scroll bar: within its range, and nothing in an empty one.
    if (m_model.maximum >= 1)
        userMovedTo(std::clamp(read, 1, m_model.maximum));
    else
        EXPECT_SAME(int(m_form->HScroll1->Value()), m_model.position, "scroll position stays");
}

// --- The model ----------------------------------------------------------------------------

void TestRandomUse::expectBoxLines(const QString &pasted)
{
    // Splits the pasted text by the user's rule and compares it with the box, so a lost, doubled
    // or altered line is found before the frames are looked at.
    const QStringList expected = userLines(pasted);
    const QStringList lines = boxLines(m_form->Text3->document());
    // Must come before the loop: with equal sizes every index below is valid in both lists.
    EXPECT_SAME(int(lines.size()), int(expected.size()), "lines in the box");
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_SAME(lines[i], expected[i], QStringLiteral("line %1 of the box").arg(i + 1));
}

void TestRandomUse::userMovedTo(int position)
{
    // The bar is compared first; only then does the model take the position over.
    EXPECT_SAME(int(m_form->HScroll1->Value()), position, "scroll position");
    // Without a change of position the program writes nothing, so the model must not either. A
    // text typed over the counter survives a click on the right arrow at the last frame.
    if (position == m_model.position)
        return;
    m_model.position = position;
    frameDisplay();
}

// Every change of the box: the whole text is processed again.
void TestRandomUse::onBoxChanged()
{
    // Runs for each change signal, several times within an action that types several characters.
    // The model is brought up to date each time, so it passes through the same states as the
    // window.
    m_processed = true;
    QStringList frames;
    QStringList before;
    QString previous;
    // previous is the line just before, whatever it holds. For a frame directly after another it
    // is that other frame, and for the first line it is empty.
    for (const QString &line : boxLines(m_form->Text3->document())) {
        if (isFrame(line)) {
            frames << line;
            before << previous;
        }
        previous = line;
    }
    // Counts before the lists are cut. The message goes again at the first text whose frames all
    // fit, and any other status text stays.
    if (frames.size() > kStoreSize)
        m_status = kTooManyFrames;
    else if (m_status == kTooManyFrames)
        m_status.clear();
    Model &m = m_model;
    // A received line: the bar follows when it stood on the last frame, and the
    // channel charted last stays.
    const bool follow = m_receiving && (m.frameCount == 0 || m.position == m.frameCount);
    // From here on the old state is overwritten. follow, just above, needs the frame count and
    // position from before the change, so it has to be worked out first.
    m.pasted = true;
    m.frameCount = static_cast<int>(std::min<qsizetype>(frames.size(), kStoreSize));
    // Cuts away the frames beyond the store, so the lists match the records the program holds: of
    // 1002 frames the first 1000 stay.
    frames.resize(m.frameCount);
    before.resize(m.frameCount);
    m.frameLines = frames;
    m.lineBefore = before;
    m.maximum = m.frameCount;
    // The new maximum keeps the position within range; an empty range parks it at 1.
    const int position = m.frameCount > 0 ? std::clamp(m.position, 1, m.frameCount) : 1;
    // The record is shown anew only when the position had to move. Position 7 with 4 frames left
    // becomes 4; an emptied box brings any position back to 1.
    if (position != m.position) {
        m.position = position;
        frameDisplay();
    }
    // Written for every change, also without frames, when it reads "#1 / 0" and the chart and
    // highlight stay as they were.
    m.counter = QStringLiteral("#%1 / %2").arg(m.position).arg(m.maximum);
    if (m.frameCount > 0) {
        // With the bar on frame 4 of 4, a fifth received frame moves it to 5. Had the user gone
        // back to frame 2, it would stay there.
        if (follow && m.position != m.frameCount) {
            m.position = m.frameCount;
            frameDisplay();
        }
        // The user's own change of the box goes back to channel 8. A received line keeps the
        // channel selected last, and takes 8 when none has been selected yet.
        selectChannel(m_receiving && m.highlighted >= 0 ? m.highlighted : 8, false);
        frameDisplay();
    }
}

void TestRandomUse::frameDisplay()
{
    Model &m = m_model;
    m.counter = QStringLiteral("#%1 / %2").arg(m.position).arg(m.frameCount);
    // Beyond the store the counter is written, but the value boxes keep the record they had. On a
    // fresh window, End gives "#32767 / 0" and leaves the start texts standing.
    if (m.position >= 1 && m.position <= kStoreSize)
        m.shown = m.position;
}

void TestRandomUse::selectChannel(int channel, bool byUser)
{
    Model &m = m_model;
    m.highlighted = channel;
    // A click marks its button. A selection made by the program marks none, and takes the user's
    // mark away unless it stands on that same channel.
    if (byUser)
        m.marked = channel;
    else if (m.marked != channel)
        m.marked = -1;
    // Without frames the highlight and caption change, but the chart keeps the rows and channel it
    // was loaded with.
    if (m.frameCount > 0) {
        m.chartChannel = channel;
        m.chartRows = m.frameCount;
        m_chartLoaded = true;
    }
    // Also runs when the channel is selected again, so a typed-over counter is put right by any
    // click on an option.
    frameDisplay();
}

// --- Checks -------------------------------------------------------------------------------

void TestRandomUse::checkWindow()
{
    const Form1 &f = *m_form;
    const Model &m = m_model;
    const vostrel::FrameStore &store = *f.module().store;

    // Comes first, because the count and the records are used by the checks that follow.
    EXPECT(store.FrameCount() >= 0 && store.FrameCount() <= kStoreSize,
           QStringLiteral("FrameCount %1").arg(store.FrameCount()));
    EXPECT_SAME(int(store.FrameCount()), m.frameCount, "FrameCount");
    EXPECT_SAME(int(f.HScroll1->Min()), 1, "scroll minimum");
    EXPECT_SAME(int(f.HScroll1->Max()), m.maximum, "scroll maximum");
    if (m.pasted)
        EXPECT_SAME(int(f.HScroll1->Max()), int(store.FrameCount()),
                    "scroll maximum after a paste");
    EXPECT_SAME(int(f.HScroll1->Value()), m.position, "scroll position");
    EXPECT_SAME(f.Text4->text(), m.counter, "counter");

    // The value boxes and Text1 show the record last shown, as the store holds it now.
    if (m.shown == 0) {
        // From 1, since value box 0 stays empty in every state and is checked once for both cases
        // below.
        for (int k = 1; k < kChannels; ++k)
            EXPECT_SAME(f.Text2[k]->text(), QString(), QStringLiteral("value box %1").arg(k));
        EXPECT_SAME(f.Text1->text(), QStringLiteral("Text1"), "Text1");
    } else {
        // The shown record may lie beyond the present frame count, after a text with fewer frames.
        // The boxes must then agree with whatever the store holds at that number.
        const vostrel::FrameRecord &record = store.Frames(m.shown);
        for (int k = 1; k < kChannels; ++k)
            EXPECT_SAME(f.Text2[k]->text(), valueText(record.Value[static_cast<size_t>(k)]),
                        QStringLiteral("value box %1 of frame %2").arg(k).arg(m.shown));
        EXPECT_SAME(f.Text1->text(), QString::fromStdString(record.Raw),
                    QStringLiteral("Text1 of frame %1").arg(m.shown));
        // The link back to the text: for a frame that is in the box, the raw text must be that
        // very line, upper-cased. The lists count from 0, the records from 1.
        if (m.pasted && m.shown <= m.frameCount)
            EXPECT_SAME(QByteArray::fromStdString(record.Raw),
                        asciiUpper(m.frameLines[m.shown - 1]).toUtf8(),
                        QStringLiteral("Raw of frame %1").arg(m.shown));
    }
    EXPECT_SAME(f.Text2[0]->text(), QString(), "value box 0");

    // Highlight, caption and marks.
    for (int k = 0; k < kChannels; ++k) {
        const QColor expected = m.highlighted < 0 ? kGrey : k == m.highlighted ? kYellow : kWhite;
        EXPECT_SAME(f.Text2[k]->palette().color(QPalette::Base), expected,
                    QStringLiteral("back colour of value box %1").arg(k));
        EXPECT_SAME(f.Option1[k]->isChecked(), k == m.marked,
                    QStringLiteral("mark of option %1").arg(k));
    }
    EXPECT_SAME(f.Frame3->title(),
                m.highlighted < 0 ? QStringLiteral("Chart") : kNames[m.highlighted],
                "chart frame caption");

    // All rows are compared when the chart was loaded in this action, otherwise a sample.
    checkChart(m_chartLoaded);
    // The margin marks the frame the scroll bar shows.
    if (m.pasted && m.frameCount > 0)
        EXPECT_SAME(f.Text3->currentFrame(), m.position, "frame marked in the margin");
}

void TestRandomUse::checkChart(bool everyRow)
{
    const ChartControl &chart = *m_form->MSChart1;
    const Model &m = m_model;
    const vostrel::FrameStore &store = *m_form->module().store;
    // Before any frames both sides are 0. After a text without frames the old number of rows is
    // expected, not 0.
    EXPECT_SAME(chart.rowCount(), m.chartRows, "chart rows");
    if (m.pasted && m.frameCount > 0)
        EXPECT_SAME(chart.rowCount(), int(store.FrameCount()),
                    "chart rows after a paste with frames");
    if (m.chartRows == 0)
        return;
    // A failed check leaves only this lambda, so the code below asks after each call whether to go
    // on.
    auto checkRow = [&](int r) {
        EXPECT_SAME(chart.rowLabel(r), QString::number(r),
                    QStringLiteral("label of chart row %1").arg(r));
        EXPECT_SAME(chart.dataText(r),
                    valueText(store.Frames(r).Value[static_cast<size_t>(m.chartChannel)]),
                    QStringLiteral("chart row %1, channel %2").arg(r).arg(m.chartChannel));
    };
    if (everyRow) {
        for (int r = 1; r <= m.chartRows && !QTest::currentTestFailed(); ++r)
            checkRow(r);
    } else {
        // First and last row and a random one are enough while nothing was loaded. The random row
        // also comes from the shared generator and so belongs to the sequence a seed fixes.
        checkRow(1);
        if (!QTest::currentTestFailed())
            checkRow(m.chartRows);
        if (!QTest::currentTestFailed())
            checkRow(pick(1, m.chartRows));
    }
}

// Every stored frame is its line of the box, upper-cased, blanks kept.
void TestRandomUse::checkStoredLines()
{
    // The margin numbers every frame line of the box, also those beyond the store.
    const QStringList lines = boxLines(m_form->Text3->document());
    const std::vector<vostrel::LineCheck> &checks = m_form->Text3->lineChecks();
    // An empty box has no checked lines, while boxLines() still gives one empty line; the two
    // counts need this exception.
    const bool empty = m_form->Text3->document()->isEmpty();
    EXPECT_SAME(int(checks.size()), empty ? 0 : int(lines.size()), "lines with a mark");
    int frames = 0;
    for (size_t i = 0; i < checks.size(); ++i) {
        // Numbers the frame lines one after another, and expects 0 for every other line. Both
        // programs of counting, here and in the margin, must agree beyond frame 1000 too.
        const int expected = isFrame(lines[static_cast<qsizetype>(i)]) ? ++frames : 0;
        EXPECT_SAME(checks[i].frame, expected,
                    QStringLiteral("frame number of line %1").arg(i + 1));
    }

    const vostrel::FrameStore &store = *m_form->module().store;
    for (int n = 1; n <= m_model.frameCount; ++n) {
        // Only letters are raised; blanks, tabs and characters outside ASCII must come back as
        // they stood in the box.
        const std::string expected = asciiUpper(m_model.frameLines[n - 1]).toStdString();
        EXPECT(store.Frames(n).Raw == expected,
               QStringLiteral("Raw of frame %1: got %2, expected %3")
                   .arg(n)
                   .arg(shown(store.Frames(n).Raw), shown(expected)));
    }
}

// --- Messages -----------------------------------------------------------------------------

void TestRandomUse::note(const QString &what)
{
    // Written before the action does anything, so the message of a failed check ends with the
    // action at fault.
    const QString line = QStringLiteral("action %1: %2").arg(m_index).arg(what);
    m_recent.push_back(line);
    // Keeps the last 12, enough to see how a state came about.
    if (m_recent.size() > 12)
        m_recent.pop_front();
    if (m_verbose) {
        // Straight to stderr, unbuffered: the line must be out before a crash.
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
    }
}

QString TestRandomUse::failure(const QString &what) const
{
    QString text = QStringLiteral("seed %1, action %2 of %3: %4\n")
                       .arg(m_seed)
                       .arg(m_index)
                       .arg(m_actions)
                       .arg(what);
    // The length to repeat is the number of the failing action and not that of the whole run, so
    // the repeated run ends there. The length does not feed the generator, so the actions up to it
    // are the same.
    text += QStringLiteral("   repeat: VOSTREL_RANDOM_SEED=%1 VOSTREL_RANDOM_ACTIONS=%2 "
                           "VOSTREL_RANDOM_VERBOSE=1\n   last actions:\n")
                .arg(m_seed)
                .arg(m_index);
    for (const QString &line : m_recent)
        text += QStringLiteral("     ") + line + QLatin1Char('\n');
    return text;
}

// Provides main() with a QApplication, which the windows and the clipboard need. The moc file is
// included after it because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestRandomUse)
#include "tst_randomuse.moc"
