#pragma once
// The links of a text browser for assistive tools. The browser's text stays
// the text a screen reader reads; its links are the children of the text's
// area, each a link named by its text, placed where it stands, focused while
// the keyboard stands on it (Tab goes from link to link), and followed by its
// press action as by a click. A screen reader can so list the links of a
// page and follow one.
class QTextBrowser;

namespace BrowserLinks {

// Exposes Browser's links (once per browser).
void Expose(QTextBrowser& Browser);

// Browser shows a new page: its links are read afresh, and listening
// assistive tools hear of the old ones going and the new ones coming.
void PageChanged(QTextBrowser& Browser);

} // namespace BrowserLinks
