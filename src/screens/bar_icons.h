/*
 * Names the glyphs as ready-made strings, so that painting code such as BarSelect passes a
 * constant instead of spelling the ligature, and all() gathers the same constants into one list.
 */
#pragma once
// Icon names (ligatures of the icon font) drawn by the display bar, the status bar and the send
// bar, beside the shared ones in theme/icons.h.
#include <QString>
#include <QStringList>

namespace quorl::BarIcons {

// As inline variables these are one object each for the whole program, however many sources
// include the header. They are initialised at run time, so the static initialisers of other
// sources should not rely on them.
inline const QString kTranslate = QStringLiteral("translate");
inline const QString kReturnKey = QStringLiteral("keyboard_return");
inline const QString kClock = QStringLiteral("schedule");
inline const QString kSentArrow = QStringLiteral("north_east");
inline const QString kAlignBottom = QStringLiteral("vertical_align_bottom");
inline const QString kSmallerText = QStringLiteral("text_decrease");
inline const QString kLargerText = QStringLiteral("text_increase");
inline const QString kPalette = QStringLiteral("palette");
inline const QString kBrackets = QStringLiteral("data_array");
inline const QString kChevron = QStringLiteral("chevron_right");
inline const QString kConstruction = QStringLiteral("construction");
inline const QString kError = QStringLiteral("error_outline");
inline const QString kDropDown = QStringLiteral("arrow_drop_down");
inline const QString kClose = QStringLiteral("close");
inline const QString kSend = QStringLiteral("send");
inline const QString kRecord = QStringLiteral("fiber_manual_record");
inline const QString kPause = QStringLiteral("pause");

// The list is kept by hand: a constant added above must be added here too, or callers that go
// through all() miss it.
inline QStringList all() {
  return {kTranslate, kReturnKey, kClock,   kSentArrow,    kAlignBottom, kSmallerText, kLargerText, kPalette,
          kBrackets,  kChevron,   kConstruction, kError, kDropDown,    kClose,       kSend,
          kRecord, kPause};
}

}  // namespace quorl::BarIcons
