#include "base/KrLocalizations.h"

#include "base/Exceptions.h"

#include <QMap>
#include <QRandomGenerator>
#include <QStringList>

#include <vector>

namespace KrLocalizations {

namespace {

// Length suffix of the variable form: exactly four decimal digits.
constexpr int SuffixDigits = 4;
constexpr int MaxVariableLength = 9999;

int squareSide(qsizetype N) {
    // Trunc(sqrt(N)) in integers, so that perfect squares are exact.
    qsizetype r = 0;
    while ((r + 1) * (r + 1) <= N)
        ++r;
    return int(r);
}

// Position of the padded text that lands at position I of the scrambled
// square: the square turned by a quarter.
qsizetype sourceOf(qsizetype I, qsizetype K) {
    const qsizetype row = I / K;
    const qsizetype col = I % K;
    return col * K + (K - 1 - row);
}

uchar substitute(uchar C) {
    // Mirror the printable ASCII range and the printable upper Latin-1 range
    // onto themselves; controls and 0x7F..0x9F stay as they are.
    if (C >= 0x20 && C <= 0x7E) return uchar(0x20 + 0x7E - C);
    if (C >= 0xA0) return uchar(0xA0 + 0xFF - C);
    return C;
}

struct Translations {
    QMap<QString, int> keys; // case-folded key -> index into texts
    QStringList texts;
};

// Created at start-up; the system ships no translations, so both stay empty.
const Translations& translations() {
    static const Translations t;
    return t;
}

} // namespace

char ScrambleChar(char C) {
    return char(substitute(uchar(C)));
}

QByteArray ScrambleFixed(const QByteArray& Text, bool RandomPad) {
    const qsizetype k = squareSide(Text.size()) + 1;
    QByteArray padded = Text;
    const qsizetype pad = k * k - padded.size();
    if (pad > 0) {
        QByteArray front(pad, 'a');
        // Built back to front: each letter depends on the length the text has
        // before it is put in front.
        for (qsizetype i = pad - 1, len = Text.size(); i >= 0; --i, ++len)
            front[i] = RandomPad ? char('a' + QRandomGenerator::global()->bounded(26)) : char('a' + len % 26);
        padded.prepend(front);
    }
    QByteArray out(padded.size(), '\0');
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = ScrambleChar(padded.at(sourceOf(i, k)));
    return out;
}

QByteArray UnscrambleFixed(const QByteArray& Text, int Count) {
    const qsizetype k = squareSide(Text.size());
    // Characters beyond the square (a text of the wrong length) stay in place.
    QByteArray out = Text;
    for (qsizetype i = 0; i < k * k; ++i)
        out[sourceOf(i, k)] = Text.at(i);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = ScrambleChar(out.at(i));
    if (Count > 0 && Count < out.size()) return out.right(Count);
    return out;
}

QByteArray ScrambleText(const QByteArray& Text) {
    if (Text.isEmpty()) return QByteArray();
    if (Text.size() > MaxVariableLength)
        throw ERangeError(QStringLiteral("Text zu lang zum Verschlüsseln (%1 Zeichen)").arg(Text.size()));
    return ScrambleFixed(Text + QByteArray::number(int(Text.size())).rightJustified(SuffixDigits, '0'), true);
}

QByteArray UnscrambleText(const QByteArray& Text) {
    if (Text.isEmpty()) return QByteArray();
    const QByteArray t = UnscrambleFixed(Text, 0);
    int n = 0;
    if (t.size() >= SuffixDigits) {
        for (char c : t.right(SuffixDigits)) {
            if (c < '0' || c > '9') {
                n = 0;
                break;
            }
            n = n * 10 + (c - '0');
        }
    }
    // The length must fit in front of its own suffix; anything else was not
    // produced by ScrambleText and comes back whole.
    if (n > 0 && n <= t.size() - SuffixDigits) return t.mid(t.size() - SuffixDigits - n, n);
    return t;
}

QString Translate(const QString& Key, const QString& Default) {
    const Translations& tr = translations();
    const auto it = tr.keys.constFind(Key.trimmed().toCaseFolded());
    if (it != tr.keys.constEnd() && it.value() >= 0 && it.value() < tr.texts.size())
        return tr.texts.at(it.value());
    return Default;
}

} // namespace KrLocalizations
