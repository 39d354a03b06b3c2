#pragma once
// The window's word on a workspace save that failed: once, when saving starts to fail, a notice
// "Не удаётся сохранить: …" with the reason; and for as long as the saves keep failing, a
// button in the top bar in the error colour that says the same (its tooltip and accessible
// name), tries again at once when pressed and shows the notice again. Both go when a save
// succeeds. Hidden while saves succeed.
#include <QPointer>

#include "widgets/glow_icon_button.h"

namespace quorl {

class FloatingNotice;
class StorageService;

class SaveWarning : public GlowIconButton {
  Q_OBJECT

 public:
  static constexpr int kNoticeMs = 8000;

  explicit SaveWarning(StorageService& storage, QWidget* parent = nullptr);

  // "Не удаётся сохранить: " and the reason; "" while saves succeed.
  QString text() const;
  // The notice on screen for the current failure, or nullptr.
  FloatingNotice* notice() const;

 private:
  void _follow();
  void _showNotice();
  void _retryNow();

  QPointer<StorageService> _storage;
  QPointer<FloatingNotice> _notice;
  bool _failing = false;
};

}  // namespace quorl
