#pragma once
// The texts of the help pages and of the tips (German, like the program).
#include <QList>
#include <QString>
#include <QStringList>

namespace HelpPages {

// The HTML page of Context; empty for a context without a page.
QString Html(int Context);
// Every context with a page, in ascending order.
QList<int> Contexts();

// The pool of the tip of the day.
QStringList Tips();

} // namespace HelpPages
