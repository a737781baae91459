#pragma once
// Adding and removing an account right (such as the right to log on as a
// service) in the policy of a computer. Only this machine's policy can be
// changed; the service manager reads it.
#include "base/Exceptions.h"

#include <QByteArray>
#include <cstdint>

namespace cmpComputerAccessRights {

// An operating-system call failed with ErrorCode (a Windows error number).
class EOSError : public Exception {
public:
    EOSError(QString message, std::uint32_t code) : Exception(std::move(message)), code_(code) {}
    std::uint32_t ErrorCode() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

class TComputerAccessRights {
public:
    // The computer whose policy is changed; empty = this machine.
    QByteArray Computer;

    // Adds (or, with Remove, removes) Right for AccountName as looked up on
    // SystemName; for another computer's account, this machine's account of
    // the same name gets it. Raises EOSError, with the code also left as the
    // thread's last error, when the account does not exist (here or there),
    // a computer cannot be reached or the policy refuses the change.
    void SetAccountRight(const QByteArray& SystemName, const QByteArray& AccountName, const QByteArray& Right,
                         bool Remove);
};

} // namespace cmpComputerAccessRights
