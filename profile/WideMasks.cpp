/*
 * Compiles a file mask into a row of states and walks names against that row, ignoring case one
 * UTF-16 unit at a time. A "*" gets no state of its own: it sets a flag on the state after it, and
 * the row closes with a state for the end of the name, so a trailing "*" has something to attach
 * to. Matching tries the shortest run for each "*" first and goes back to longer ones through a
 * small fixed stack. CompiledMask and MatchesMask build on this by trying brackets as plain
 * characters, then as sets, and by comparing the mask's own text.
 */
#include "profile/WideMasks.h"

#include "base/SysUtilsW.h"

#include <array>

namespace {

// Maps one unit to one unit, so a text keeps its length and positions in mask and name stay
// comparable. The ASCII branch spares the Unicode lookup for common names.
inline char16_t upperUnit(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    return QChar(c).toUpper().unicode();
}

enum : std::uint8_t { KindLiteral = 0, KindAny = 1, KindSet = 2 };

// One bit per 16-bit code: 8,192 bytes.
using CharSet = std::array<std::uint64_t, 65536 / 64>;

// The upper ten bits of the code choose the word, the lower six the bit: "A" is 65, so word 1, bit
// 1.
inline bool inSet(const CharSet& set, char16_t c) {
    return (set[c >> 6] >> (c & 63)) & 1u;
}
inline void addToSet(CharSet& set, char16_t c) {
    set[c >> 6] |= std::uint64_t(1) << (c & 63);
}

// Takes a 0-based index and reports it 1-based. An index equal to the mask's length is allowed and
// stands for a fault found at the end.
[[noreturn]] void invalidMask(const QString& mask, qsizetype index) {
    throw EWideMaskException(
        QStringLiteral("'%1' is an invalid mask at (%2)").arg(mask).arg(qlonglong(index) + 1));
}

} // namespace

// One position of the mask. The default values, a literal of 0 without a skip, are also what the
// closing state is made of. The set is allocated for KindSet alone, so the other kinds stay small.
struct TWideMask::State {
    bool skipBefore = false;
    std::uint8_t kind = KindLiteral;
    char16_t literal = 0;
    bool negate = false;
    std::unique_ptr<CharSet> set;

    // Expects a character already passed through upperUnit, because literals and sets are stored
    // upper-cased.
    bool fits(char16_t upper) const {
        switch (kind) {
        case KindLiteral:
            return upper == literal;
        case KindSet:
            // Comparing with negate turns the answer round for "[!a]": "A" is in the set and does
            // not fit, "B" is not in it and fits.
            return inSet(*set, upper) != negate;
        default:
            return true;
        }
    }
};

TWideMask::TWideMask(const QString& Mask, bool SetsEnabled) {
    const char16_t* m = reinterpret_cast<const char16_t*>(Mask.utf16());
    const qsizetype n = Mask.size();
    bool skip = false;
    int skipStates = 0;
    // Moves the pending "*" onto the new state and clears it. Adjacent stars count once, since
    // skip is just a flag: "a**b" has one skip state. The limit matters to Matches, whose
    // backtracking stack has a fixed size derived from it.
    auto push = [&](State&& s, qsizetype at) {
        s.skipBefore = skip;
        if (skip && ++skipStates > WideMasks::MaxSkipStates) invalidMask(Mask, at);
        skip = false;
        states_.push_back(std::move(s));
    };
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = m[i];
        if (c == 0) break; // a zero character ends the mask, as in a C string
        if (c == u'*') {
            skip = true;
        } else if (c == u'?') {
            // "*?" is the same as "*": a "?" while a "*" is pending adds nothing.
            if (!skip) {
                State s;
                s.kind = KindAny;
                push(std::move(s), i);
            }
        } else if (c == u'[' && SetsEnabled) {
            const qsizetype start = i;
            State s;
            s.kind = KindSet;
            s.set = std::make_unique<CharSet>();
            s.set->fill(0);
            bool any = false;
            ++i;
            if (i < n && m[i] == u'!') {
                s.negate = true;
                ++i;
            }
            // The start of a range is the last single character read. It is kept after the range,
            // so "[a-c-e]" adds A to C and then A to E. A "-" with nothing before it, as in
            // "[-a]", is invalid.
            bool haveLast = false;
            char16_t last = 0;
            for (; i < n && m[i] != u']'; ++i) {
                if (m[i] == u'-') {
                    if (!haveLast) invalidMask(Mask, i);
                    // The range ends at the next character, whatever it is; a
                    // "-" at the very end leaves the set unclosed.
                    if (++i >= n) invalidMask(Mask, i);
                    const char16_t to = upperUnit(m[i]);
                    // The counter is wider than a character so that a range ending at 0xFFFF
                    // terminates instead of wrapping to 0. A reversed range such as "[c-a]" adds
                    // nothing beyond the C already stored.
                    for (char32_t x = last; x <= to; ++x) {
                        addToSet(*s.set, char16_t(x));
                        any = true;
                    }
                } else {
                    last = upperUnit(m[i]);
                    haveLast = true;
                    addToSet(*s.set, last);
                    any = true;
                }
            }
            // Rejects a set without its "]" and one without characters, so "[]" and "[!]" are both
            // invalid.
            if (i >= n || !any) invalidMask(Mask, i);
            push(std::move(s), start);
        } else {
            State s;
            s.literal = upperUnit(c);
            push(std::move(s), i);
        }
    }
    State end; // literal 0: the end of the name
    push(std::move(end), i);
}

// The destructor and the moves are defined here because the header merely declares State, and the
// vector needs the complete type to destroy its elements.
TWideMask::~TWideMask() = default;
int TWideMask::StateCount() const {
    return int(states_.size());
}
TWideMask::TWideMask(TWideMask&&) noexcept = default;
TWideMask& TWideMask::operator=(TWideMask&&) noexcept = default;

// For "a*b" and "aXbYb" the first try takes the "b" at index 2 and then fails at the end state, as
// text is left over. The saved mark resumes at index 3 with the same state, finds the "b" at index
// 4 and uses up the name, so the answer is true.
bool TWideMask::Matches(const QString& Name) const {
    const char16_t* p = reinterpret_cast<const char16_t*>(Name.utf16());
    const qsizetype n = Name.size();
    const State* states = states_.data();
    const size_t count = states_.size();

    // Backtracking positions: one per skip-before state at most, because the
    // stack only ever holds increasing state indexes.
    struct Mark {
        qsizetype pos;
        size_t state;
    };
    std::array<Mark, WideMasks::MaxSkipStates + 1> stack;
    size_t top = 0;

    qsizetype pos = 0;
    size_t from = 0;
    for (;;) {
        bool ok = true;
        for (size_t k = from; k < count; ++k) {
            const State& s = states[k];
            if (s.skipBefore) {
                if (s.kind != KindAny) {
                    while (pos < n && !s.fits(upperUnit(p[pos])))
                        ++pos;
                }
                // Remembers the alternative in which the "*" swallows this character too. The mark
                // names the same state, so resuming there searches on from the next position.
                if (pos < n && top < stack.size()) stack[top++] = Mark{pos + 1, k};
            }
            if (k + 1 == count) {
                // The terminating state: the name must be used up.
                ok = pos >= n;
                break;
            }
            // A state other than the closing one needs a character, so a name that ends early
            // fails here before its text is read.
            if (pos >= n || !s.fits(upperUnit(p[pos]))) {
                ok = false;
                break;
            }
            ++pos;
        }
        if (ok) return true;
        if (top == 0) return false;
        // The newest mark goes first: the last "*" is lengthened before an earlier one is
        // reconsidered.
        --top;
        pos = stack[top].pos;
        from = stack[top].state;
    }
}

namespace WideMasks {

namespace {

bool printableAscii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

bool asciiSameText(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upperUnit(a.at(i).unicode()) != upperUnit(b.at(i).unicode())) return false;
    return true;
}

} // namespace

// A form that does not compile is left null and Matches passes over it; the constructor goes on.
// The mask's own text can still match.
CompiledMask::CompiledMask(const QString& Mask) : mask_(Mask), plainAscii_(printableAscii(Mask)) {
    try {
        literal_ = std::make_unique<TWideMask>(Mask, false);
    } catch (const Exception&) {
        literal_.reset();
    }
    if (Mask.contains(u'[') && Mask.contains(u']')) {
        try {
            sets_ = std::make_unique<TWideMask>(Mask, true);
        } catch (const Exception&) {
            sets_.reset();
        }
    }
}

CompiledMask::~CompiledMask() = default;
CompiledMask::CompiledMask(CompiledMask&&) noexcept = default;
CompiledMask& CompiledMask::operator=(CompiledMask&&) noexcept = default;

// The three tests are alternatives, so their order affects speed and not the result. The collation
// comparison comes last as the costliest.
bool CompiledMask::Matches(const QString& Name) const {
    if (literal_ && literal_->Matches(Name)) return true;
    if (sets_ && sets_->Matches(Name)) return true;
    // Equal ignoring case in the locale's collation. For two printable ASCII
    // texts that is exactly ASCII case-insensitive equality (no character of
    // that range is ignorable or expands), which spares the collator on the
    // common path.
    if (plainAscii_ && printableAscii(Name)) return asciiSameText(Name, mask_);
    return SysUtilsW::WideCompareText(Name, mask_) == 0;
}

// Compiles on each call. The mask "a[1].txt" matches the name "a[1].txt" by its own text and
// "a1.txt" through the set form.
bool MatchesMask(const QString& Name, const QString& Mask) {
    if (SysUtilsW::WideCompareText(Name, Mask) == 0) return true;
    try {
        if (TWideMask(Mask, false).Matches(Name)) return true;
    } catch (const Exception&) {
        // Invalid without sets; with sets (a "*" inside brackets) it may still compile.
    }
    if (Mask.contains(u'[') && Mask.contains(u']')) {
        try {
            return TWideMask(Mask, true).Matches(Name);
        } catch (const Exception&) {
            return false;
        }
    }
    return false;
}

} // namespace WideMasks
