/*
 * Holds the shared opener pointer, which starts out null.
 */
#include "app/ServiceWindowLink.h"

namespace ServiceWindowLink {

TOpenWindow OpenWindow = nullptr;

} // namespace ServiceWindowLink
