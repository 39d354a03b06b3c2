#pragma once
// The toolkit's own file window writes sizes and dates in the system's locale ("1.2 KB",
// "1/2/27 4:07 PM" on a machine set to English), whatever the program's language. This puts the
// program's locale (Russian: "1,2 КБ", "02.01.2027 16:07") on those two columns.
class QFileDialog;
class QModelIndex;
class QString;

namespace quorl {

void useProgramLocale(QFileDialog* dialog);

// What the size (column 1) or date (column 3) of a file window's row reads with the program's
// locale; an empty string for other columns.
QString fileColumnText(const QModelIndex& sourceIndex);

}  // namespace quorl
