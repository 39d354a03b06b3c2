/*
 * Builds the table of window shortcuts on the first call and returns the same list by reference
 * from then on. Each entry ties an action to its key sequences and to the texts for the user.
 * Those texts are written by hand, so a change of sequences has to be repeated in them.
 */
#include "screens/window_keys.h"

namespace quorl {

const QList<WindowKeyInfo>& windowKeys() {
  static const QList<WindowKeyInfo> keys = [] {
    using K = QKeySequence;
    // QKeySequence takes modifier and key joined in one int, which is why the modifier is cast
    // before the OR; ctrl(Qt::Key_T) gives Ctrl+T.
    const auto ctrl = [](int key) { return K(int(Qt::ControlModifier) | key); };
    const auto ctrlShift = [](int key) { return K(int(Qt::ControlModifier | Qt::ShiftModifier) | key); };
    // Several actions carry more than one sequence because Shift can change the key that Qt
    // reports: Shift+Tab may arrive as Key_Backtab, and Shift with minus as Key_Underscore.
    // Dropping such a twin would leave the shortcut dead on some layouts or platforms.
    return QList<WindowKeyInfo>{
        {WindowKey::newSession, {ctrl(Qt::Key_T)}, QStringLiteral("Ctrl+T"), QStringLiteral("Новая сессия")},
        {WindowKey::closeTab, {ctrl(Qt::Key_W)}, QStringLiteral("Ctrl+W"), QStringLiteral("Закрыть вкладку")},
        {WindowKey::nextTab, {ctrl(Qt::Key_Tab), ctrl(Qt::Key_PageDown)}, QStringLiteral("Ctrl+Tab, Ctrl+PgDn"),
         QStringLiteral("Следующая вкладка")},
        {WindowKey::previousTab, {ctrlShift(Qt::Key_Backtab), ctrlShift(Qt::Key_Tab), ctrl(Qt::Key_PageUp)},
         QStringLiteral("Ctrl+Shift+Tab, Ctrl+PgUp"), QStringLiteral("Предыдущая вкладка")},
        {WindowKey::moveTabRight, {ctrlShift(Qt::Key_PageDown)}, QStringLiteral("Ctrl+Shift+PgDn"),
         QStringLiteral("Переместить вкладку вправо")},
        {WindowKey::moveTabLeft, {ctrlShift(Qt::Key_PageUp)}, QStringLiteral("Ctrl+Shift+PgUp"),
         QStringLiteral("Переместить вкладку влево")},
        {WindowKey::clearOutput, {ctrl(Qt::Key_L)}, QStringLiteral("Ctrl+L"), QStringLiteral("Очистить вывод")},
        {WindowKey::zoomIn, {ctrl(Qt::Key_Plus), ctrl(Qt::Key_Equal), ctrlShift(Qt::Key_Plus)},
         QStringLiteral("Ctrl++"), QStringLiteral("Крупнее")},
        {WindowKey::zoomOut, {ctrl(Qt::Key_Minus), ctrlShift(Qt::Key_Underscore)}, QStringLiteral("Ctrl+−"),
         QStringLiteral("Мельче")},
        {WindowKey::zoomReset, {ctrl(Qt::Key_0)}, QStringLiteral("Ctrl+0"), QStringLiteral("Обычный размер шрифта")},
        {WindowKey::findNext, {K(Qt::Key_F3)}, QStringLiteral("F3"), QStringLiteral("Найти далее")},
        {WindowKey::findPrevious, {K(int(Qt::ShiftModifier) | Qt::Key_F3)}, QStringLiteral("Shift+F3"),
         QStringLiteral("Найти назад")},
        {WindowKey::pauseOutput, {K(Qt::Key_Pause), ctrlShift(Qt::Key_P)}, QStringLiteral("Pause, Ctrl+Shift+P"),
         QStringLiteral("Пауза вывода")},
        {WindowKey::fullScreen, {K(Qt::Key_F11)}, QStringLiteral("F11"), QStringLiteral("Во весь экран")},
        {WindowKey::quit, {ctrl(Qt::Key_Q)}, QStringLiteral("Ctrl+Q"), QStringLiteral("Выйти")},
    };
  }();
  return keys;
}

}  // namespace quorl
