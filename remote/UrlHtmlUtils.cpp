/*
 * Encodes, decodes and cleans up URL text, and reads sizes and attribute positions out of HTML.
 * The two encoders share appendEscape and differ in which bytes they leave alone, while DecodeURL
 * undoes entities first and percent escapes last. The parsers report failure through their result
 * (-1, an empty text or Found = false) instead of raising. No routine keeps anything between
 * calls, so they can be called in any order.
 */
#include "remote/UrlHtmlUtils.h"

#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "remote/ProtocolLog.h"

#include <QLocale>
#include <cmath>

namespace UrlHtmlUtils {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// The byte has to come in unsigned: a negative char would index in front of the digit table. 0xE4
// gives the digits 14 and 4, hence "%E4".
void appendEscape(QByteArray& Out, unsigned char C) {
    Out += '%';
    Out += HexDigits[C >> 4];
    Out += HexDigits[C & 15];
}

int hexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

bool isBlank(char C) {
    return C == ' ' || C == '\t' || C == '\n' || C == '\f' || C == '\r';
}

char upper(char C) {
    return (C >= 'a' && C <= 'z') ? char(C - 32) : C;
}

} // namespace

QByteArray TrimChars(const QByteArray& Text, const QByteArray& Set) {
    qsizetype b = 0, e = Text.size();
    while (b < e && Set.contains(Text.at(b)))
        ++b;
    // Stopping at b keeps the two ends from crossing, so a text made up wholly of Set characters
    // comes out empty.
    while (e > b && Set.contains(Text.at(e - 1)))
        --e;
    return Text.mid(b, e - b);
}

QByteArray EncodeURL(const QByteArray& Text, char Stop) {
    QByteArray out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Text.at(i));
        // Tested before the escaping, so the Stop byte itself stays raw too: "a b?c d" with Stop
        // '?' becomes "a%20b?c d".
        if (Stop != 0 && char(c) == Stop) {
            out += Text.mid(i);
            break;
        }
        if (c < 32 || c >= 128 || c == ' ' || c == '#' || c == '%' || c == '&' || c == '*' || c == '+' ||
            c == '<' || c == '>')
            appendEscape(out, c);
        else
            out += char(c);
    }
    return out;
}

QByteArray DecodeURL(const QByteArray& Text, char Stop) {
    QByteArray s = Text;
    static const struct {
        const char* entity;
        const char* text;
    } entities[] = {{"&quot;", "\""}, {"&amp;", "&"},  {"&lt;", "<"},
                    {"&gt;", ">"},    {"&apos;", "'"}, {"&nbsp;", " "}};
    // Each entity is replaced in the whole text before the next one is looked for, so the table's
    // order shows in the result: "&amp;lt;" first becomes "&lt;" and then "<".
    for (const auto& e : entities)
        s.replace(e.entity, e.text);
    // Trimming comes after the entities, so blanks that came from "&nbsp;" at either end go as
    // well.
    s = TrimChars(s, QByteArrayLiteral("\t\n\r "));

    QByteArray out;
    out.reserve(s.size());
    qsizetype i = 0;
    for (; i < s.size(); ++i) {
        const char c = s.at(i);
        if (Stop != 0 && c == Stop) break;
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 >= s.size()) break; // a "%" at the very end
        // At the end of the text the pair may be a single digit, which then counts alone: "a%4"
        // ends in the byte 4.
        const QByteArray pair = s.mid(i + 1, 2);
        int value = 0;
        for (const char h : pair) {
            const int v = hexValue(h);
            if (v < 0) {
                // The pair is still skipped below, so "%G1x" becomes a blank followed by "x".
                value = 32;
                break;
            }
            value = value * 16 + v;
        }
        if (value == 0) {
            out += c; // "%00" stays as it is
            continue;
        }
        out += char(value);
        // Skips the digits just used; the loop's own step skips the "%". A decoded "%" is
        // therefore not looked at again.
        i += pair.size();
    }
    // Adds what an early break left over: the Stop byte with everything behind it, or a lone final
    // "%". After a full pass i equals the size and nothing is added.
    out += s.mid(i);
    if (ProtocolLog::IsOn())
        ProtocolLog::Write(QByteArrayLiteral("DecodeURL(") + Text + QByteArrayLiteral(") = ") + out);
    return out;
}

QByteArray EncodePathSegments(const QByteArray& Path, bool KeepSlash) {
    QByteArray out;
    out.reserve(Path.size());
    for (const char ch : Path) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved || (KeepSlash && c == '/'))
            out += ch;
        else
            appendEscape(out, c);
    }
    return out;
}

QByteArray NormalizeUrlPath(const QByteArray& Path) {
    QByteArray s = Path;
    // One replace is not enough, since matches do not overlap: "/././" becomes "/./" in the first
    // pass and "/" in the second.
    while (s.contains("/./"))
        s.replace("/./", "/");
    while (s.size() >= 2 && s.endsWith("/."))
        s.chop(2);
    while (s.startsWith("./"))
        s.remove(0, 2);
    return Krutils::ResolveDotDotA(s, '/');
}

bool IsRefusalStatus(int Status) {
    return Status >= 300 && Status <= 550;
}

QByteArray RemoveControlChars(const QByteArray& Text) {
    QByteArray out;
    out.reserve(Text.size());
    for (const char c : Text)
        if (static_cast<unsigned char>(c) >= 32) out += c;
    return out;
}

std::int64_t ParseSizeText(const QByteArray& Text, bool& Approximate) {
    Approximate = false;
    QByteArray t = Text.trimmed();
    if (t.isEmpty()) return -1;
    bool digitsOnly = true;
    for (const char c : t)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    // Plain digits stay in integers, so large sizes keep their last digits. A number too big for
    // 64 bits falls through to the floating-point path and ends there as -1.
    if (digitsOnly) {
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        if (ok) return v;
    }
    double multiplier = 1;
    switch (upper(t.back())) {
    case 'K':
        multiplier = 1024.0;
        break;
    case 'M':
        multiplier = 1048576.0;
        break;
    case 'G':
        multiplier = 1073741824.0;
        break;
    case 'T':
        multiplier = 1099511627776.0;
        break;
    default:
        break;
    }
    if (multiplier > 1) {
        t.chop(1);
        // Allows a blank before the unit, as in "10 K".
        t = t.trimmed();
    }
    try {
        const double v = Krutils::StrToFloatAnySeparator(QString::fromLatin1(t), QLocale::c());
        const double r = std::trunc(v * multiplier);
        // Checked before the cast, because converting a double outside the range of int64 is
        // undefined behaviour.
        if (!std::isfinite(r) || std::fabs(r) > 9.2e18) return -1;
        // Set after the checks, so that a result of -1 leaves it false.
        Approximate = multiplier > 1;
        return std::int64_t(r);
    } catch (const EConvertError&) {
        return -1;
    }
}

QByteArray CopyChars(const QByteArray& Text, int Position, int Count) {
    QByteArray out;
    // A position below 1 gives an empty text and not the start of Text; one past the end does the
    // same through the loop condition.
    if (Position < 1 || Count <= 0) return out;
    for (qsizetype i = Position - 1; i < Text.size() && out.size() < Count; ++i) {
        if (Text.at(i) == '\0') break;
        out += Text.at(i);
    }
    return out;
}

TAttributeMatch FindAttribute(const QByteArray& Text, const QByteArray& Keyword1, const QByteArray& Keyword2,
                              const QByteArray& Keyword3, const QByteArray& Keyword4) {
    const qsizetype nul = Text.indexOf('\0');
    const qsizetype n = nul < 0 ? Text.size() : nul;
    const QByteArray* keywords[] = {&Keyword1, &Keyword2, &Keyword3, &Keyword4};
    for (qsizetype pos = 0; pos < n; ++pos) {
        const char c = upper(Text.at(pos));
        for (const QByteArray* kw : keywords) {
            if (kw->isEmpty() || upper(kw->at(0)) != c) continue;
            qsizetype p = pos;
            bool match = true;
            for (qsizetype j = 0; j < kw->size(); ++j) {
                // Blanks are skipped in the text just where the keyword has its "=", so blanks
                // elsewhere in a keyword must match literally.
                if (kw->at(j) == '=')
                    while (p < n && isBlank(Text.at(p)))
                        ++p;
                if (p >= n || upper(Text.at(p)) != upper(kw->at(j))) {
                    match = false;
                    break;
                }
                ++p;
            }
            if (!match) continue;
            while (p < n && isBlank(Text.at(p)))
                ++p;
            // For the text "<a HREF = x>" and the keyword "HREF=", Start is 4 (the H) and After is
            // 11 (the x). After can be one past the end when nothing follows the keyword.
            return TAttributeMatch{true, int(pos + 1), int(p + 1)};
        }
    }
    return TAttributeMatch{};
}

} // namespace UrlHtmlUtils
