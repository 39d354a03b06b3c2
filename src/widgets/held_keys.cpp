/*
 * Queues deleteLater() on a timer that is dropped if the object dies sooner.
 */
#include "widgets/held_keys.h"

#include <QObject>
#include <QTimer>

namespace quorl {

void deleteAfterHeldKeys(QObject* object) { QTimer::singleShot(kHeldKeyMs, object, &QObject::deleteLater); }

}  // namespace quorl
