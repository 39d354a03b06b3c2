#pragma once
// A page holding every control of the kit in typical use, for screenshots and layout checks.
#include <QWidget>

namespace quorl {

class AuroraBackground;

class KitGallery : public QWidget {
  Q_OBJECT

 public:
  // Built in the theme ThemeFade::shared() shows now.
  explicit KitGallery(QWidget* parent = nullptr);

  AuroraBackground* aurora() const { return _aurora; }

 private:
  AuroraBackground* _aurora;
};

}  // namespace quorl
