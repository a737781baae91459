/*
 * Turns a caught exception into text by rethrowing it and matching handlers from most to least
 * specific.
 */
#include "base/Exceptions.h"

QByteArray ExceptionMessage(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const Exception& ex) {
        return ex.message().toUtf8();
    } catch (const std::exception& ex) {
        return QByteArray(ex.what());
    } catch (...) {
        return QByteArray("unknown exception");
    }
}
