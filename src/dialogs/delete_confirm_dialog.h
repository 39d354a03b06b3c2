#pragma once
// The window that asks before something is deleted: a title, one explaining line, a button that
// keeps it and the filled "Удалить" button in the error colour.
#include <QCoroTask>
#include <QString>

class QWidget;

namespace quorl {

// Completes with true only when "Удалить" was pressed; the keep button, Escape or closing the
// window otherwise complete with false.
QCoro::Task<bool> confirmDeletion(QWidget* parent, const QString& title, const QString& text,
                                  const QString& keepText);

}  // namespace quorl
