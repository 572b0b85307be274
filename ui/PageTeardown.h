#pragma once
// The first step of every page's (and the main window's) destructor. Qt tears a
// widget's children down after the page's own members are gone, and on the way
// sends them events: hiding a shown window takes the focus from its edit, which
// ends a typed entry (editingFinished). A slot reached then runs on a
// half-destroyed page: it reads a deleted form, or writes a value the operator
// never confirmed to the instrument. GUI thread only.

class QWidget;

namespace PageTeardown {

// The focus leaves `page`'s widgets without ending an entry, and no signal of
// its widgets reaches `page` any more.
void detach(QWidget* page);

} // namespace PageTeardown
