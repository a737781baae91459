/*
 * Accepts checkpoint messages and discards them without any output.
 */
#include "base/KrCheckpoints.h"

namespace KrCheckpoints {

void Checkpoint(const QByteArray& Message) {
    (void)Message;
}

} // namespace KrCheckpoints
