#pragma once
// File masks over wide names: "*" (any run of characters), "?" (one
// character) and, when enabled, character sets "[a-z]" and "[!a]". Matching
// ignores case (both sides are upper-cased one UTF-16 unit at a time).
// A mask is compiled once into states and can then be matched against many
// names.
#include "base/Exceptions.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Raised by TWideMask for a mask that cannot be compiled; the message names
// the mask and the 1-based position where the fault was found.
class EWideMaskException : public Exception {
public:
    using Exception::Exception;
};

class TWideMask {
public:
    // Compiles Mask; raises EWideMaskException for an invalid mask. Without
    // SetsEnabled, "[" and "]" are ordinary characters.
    TWideMask(const QString& Mask, bool SetsEnabled);
    ~TWideMask();
    TWideMask(const TWideMask&) = delete;
    TWideMask& operator=(const TWideMask&) = delete;
    TWideMask(TWideMask&&) noexcept;
    TWideMask& operator=(TWideMask&&) noexcept;

    // The whole name against the compiled states. Safe to call from several
    // threads at once.
    bool Matches(const QString& Name) const;

    int StateCount() const;

private:
    struct State;
    std::vector<State> states_;
};

namespace WideMasks {

// Most masks hold at most this many "*" groups; more make the mask invalid.
inline constexpr int MaxSkipStates = 30;

// Name against Mask: equal ignoring case, else the mask with literal
// brackets, else (when it holds "[" and "]") the mask with character sets.
// Never raises: an invalid mask matches nothing but its own text.
bool MatchesMask(const QString& Name, const QString& Mask);

// MatchesMask with both compiled forms kept, for callers that test many
// names against one mask. Matching is const and thread-safe.
class CompiledMask {
public:
    explicit CompiledMask(const QString& Mask);
    ~CompiledMask();
    CompiledMask(CompiledMask&&) noexcept;
    CompiledMask& operator=(CompiledMask&&) noexcept;

    bool Matches(const QString& Name) const;
    const QString& Mask() const { return mask_; }

private:
    QString mask_;
    bool plainAscii_ = false; // the mask is printable ASCII only
    std::unique_ptr<TWideMask> literal_;
    std::unique_ptr<TWideMask> sets_;
};

} // namespace WideMasks
