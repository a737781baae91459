/*
 * Searches, changes and builds byte strings holding UTF-8 text, matches command-line switches and
 * formats times. Searches return byte positions counted from 1, and the length limits are at most
 * 255 bytes. Case changes go through mapAt, which never alters a length, so a position found in an
 * upper-case copy also holds in the original; the replace routine relies on this. Both searches
 * also leave their result in a variable kept per thread.
 */
#include "base/Standard.h"

#include "base/KrAnsiCharUtils.h"
#include "base/KrDos.h"
#include "platform/ThisProcess.h"

#include <QCoreApplication>

#include <atomic>

namespace Standard {

// Holds the last search result of this thread, so a search on another thread cannot disturb it.
thread_local int LastPos = 0;

namespace {

constexpr int ShortMax = 255;
std::atomic<std::uint32_t> cachedIOResult{0};

// Latin-1 letters sit in UTF-8 as 0xC3 followed by 0x80..0xBF; the umlaut
// case changes stay inside that block, so lengths never change.
using CharMap = QChar (*)(QChar);

// Leaves continuation bytes untouched, so a caller may visit every byte in turn. For C3 A4 the
// letter is U+00E4; if Map answers U+00C4, A4 becomes 84.
void mapAt(QByteArray& S, qsizetype I, CharMap Map) {
    const uchar b = uchar(S.at(I));
    if (b < 0x80) {
        S[I] = char(Map(QChar(b)).unicode());
    } else if (b == 0xC3 && I + 1 < S.size()) {
        const uchar t = uchar(S.at(I + 1));
        if (t >= 0x80 && t <= 0xBF) {
            const ushort m = Map(QChar(ushort(0xC0 + (t - 0x80)))).unicode();
            // A result outside U+00C0 to U+00FF would not fit the second byte, so the letter then
            // stays as it is.
            if (m >= 0xC0 && m <= 0xFF) S[I + 1] = char(0x80 + (m - 0xC0));
        }
    }
}

QByteArray mapFirst(const QByteArray& S, CharMap Map) {
    QByteArray r = S;
    if (!r.isEmpty()) mapAt(r, 0, Map);
    return r;
}

bool isContinuation(char C) {
    return (uchar(C) & 0xC0) == 0x80;
}

// Cuts S to MaxLen bytes without leaving half a UTF-8 sequence behind.
void cutTo(QByteArray& S, int MaxLen) {
    if (S.size() <= MaxLen) return;
    const bool splits = isContinuation(S.at(MaxLen));
    S.truncate(MaxLen);
    if (!splits) return;
    while (!S.isEmpty() && isContinuation(S.back()))
        S.chop(1);
    // A lead byte left without its tail goes too: 61 C3 A4 cut to 2 bytes ends as 61.
    if (!S.isEmpty() && uchar(S.back()) >= 0xC0) S.chop(1);
}

QStringList commandLineParams() {
    if (QCoreApplication::instance()) return QCoreApplication::arguments().mid(1);
    QStringList params;
    const QList<QByteArray> parts = platform::commandLine();
    for (qsizetype i = 1; i < parts.size(); ++i)
        params << QString::fromLocal8Bit(parts.at(i));
    return params;
}

} // namespace

int PosShort(const QByteArray& Sub, const QByteArray& S) {
    // indexOf gives -1 for no match, so 0 means not found; an empty Sub counts as found at 1.
    LastPos = Sub.isEmpty() ? 1 : int(S.indexOf(Sub)) + 1;
    return LastPos;
}

int PosChShort(char Ch, const QByteArray& S) {
    LastPos = int(S.indexOf(Ch)) + 1;
    return LastPos;
}

QByteArray StringOfCharShort(char Ch, int Count) {
    return QByteArray(qBound(0, Count, ShortMax), Ch);
}

QByteArray SpacesToZerosShort(const QByteArray& S) {
    QByteArray r = S;
    r.replace(' ', '0');
    return r;
}

QByteArray UpCaseShort(const QByteArray& S) {
    QByteArray r = S;
    for (qsizetype i = 0; i < r.size(); ++i)
        mapAt(r, i, &KrAnsiCharUtils::UpCaseUmlaut);
    return r;
}

bool ReplaceKeepCaseShort(QByteArray& S, int MaxLen, const QByteArray& Find, const QByteArray& Replacement,
                          bool OnlyOnce) {
    MaxLen = qBound(0, MaxLen, ShortMax);
    // An empty search text would match everywhere without ever going away.
    if (Find.isEmpty()) return false;
    const QByteArray upFind = UpCaseShort(Find);
    const QByteArray upperForm = mapFirst(Replacement, &KrAnsiCharUtils::UpCaseUmlaut);
    const QByteArray lowerForm = mapFirst(Replacement, &KrAnsiCharUtils::LowCaseUmlaut);
    // A replacement containing the search text, such as "aa" for "a", would match again in every
    // round, because each round searches from the start.
    const bool once = OnlyOnce || UpCaseShort(Replacement).contains(upFind);
    bool replaced = false;
    // The rounds stop by themselves in practice; the bound only makes sure
    // that an odd combination cannot keep a caller busy for ever.
    for (int round = 0; round < 100000; ++round) {
        const qsizetype p = UpCaseShort(S).indexOf(upFind);
        if (p < 0) break;
        const char first = S.at(p);
        // Only an ASCII first letter of the match picks a form; a match starting with a digit or
        // an umlaut takes Replacement unchanged.
        const QByteArray& form = (first >= 'A' && first <= 'Z')   ? upperForm
                                 : (first >= 'a' && first <= 'z') ? lowerForm
                                                                  : Replacement;
        S.remove(p, upFind.size());
        S.insert(p, form);
        cutTo(S, MaxLen);
        replaced = true;
        if (once) break;
    }
    return replaced;
}

QByteArray ReplaceKeepCase(const QByteArray& S, const QByteArray& Find, const QByteArray& Replacement) {
    QByteArray r = S;
    // Without a match, S comes back whole even beyond 255 bytes.
    ReplaceKeepCaseShort(r, ShortMax, Find, Replacement, false);
    return r;
}

bool ParamSwitch(const QString& Text, bool Prefix) {
    return ParamSwitch(Text, Prefix, commandLineParams());
}

bool ParamSwitch(const QString& Text, bool Prefix, const QStringList& Params) {
    for (const QString& p : Params)
        if (p == Text || (Prefix && p.startsWith(Text))) return true;
    return false;
}

QByteArray TimeText() {
    return TimeText(QTime::currentTime());
}

QByteArray TimeText(const QTime& Time) {
    // Pads to two places, so 9:05:03 gives 09:05:03.
    auto field = [](int V) { return SpacesToZerosShort(QByteArray::number(V).rightJustified(2, ' ')); };
    return field(Time.hour()) + ':' + field(Time.minute()) + ':' + field(Time.second());
}

std::uint32_t IOResultCached() {
    const std::uint32_t r = KrDos::IOResultCached();
    cachedIOResult.store(r);
    return r;
}

void RestoreStartDir() {}

} // namespace Standard
