#pragma once
// The program's widget style: the platform-neutral Fusion style with the few behaviours the
// theme fixes (tooltips after the pointer rests 500 ms).
#include <QProxyStyle>

namespace quorl {

class AppStyle : public QProxyStyle {
  Q_OBJECT

 public:
  AppStyle();

  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

  static constexpr int kToolTipDelayMs = 500;
};

}  // namespace quorl
