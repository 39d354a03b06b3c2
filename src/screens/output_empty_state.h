#pragma once
// What the output shows while it holds no rows: an icon (an hourglass while the link is up, a
// terminal otherwise), "Жду данные…" or "Нет данных", and a hint; it enters with a fade.
#include <QString>
#include <QWidget>

class QLabel;

namespace quorl {

class PulseGlow;

class OutputEmptyState : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kEntranceMs = 420;

  explicit OutputEmptyState(QWidget* parent = nullptr);

  // Live: the link is connected or listening; `summary` names where the data come from.
  void setLive(bool live, const QString& summary);
  // For a recording tab: "Чтение записи…" while its file is read, then "Нет данных" and that
  // the recording holds no rows.
  void setRecording(bool loading);
  bool isLive() const { return _live; }
  QString title() const;
  QString hint() const;

 private:
  class Badge;

  bool _live = false;
  Badge* _badge = nullptr;
  PulseGlow* _glow = nullptr;
  QLabel* _title = nullptr;
  QLabel* _hint = nullptr;
};

}  // namespace quorl
