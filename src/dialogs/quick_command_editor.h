#pragma once
// The body of the quick-command editor: the name, text or HEX mode, the payload, the CR and LF
// endings (text mode only) and a live preview of exactly the bytes the command will put on the
// line, under the session's encoding. After every change it rebuilds its draft, encodes it and
// allows saving only a command with a name whose payload encodes to at least one byte.
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "core/bytes.h"
#include "models/view_settings.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorl {

class BytesPreview;
class MacroAutomationSection;
class GlowTitle;

class QuickCommandEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthPx = 520;
  static constexpr int kSlideMs = 260;

  // `codec` encodes text payloads; `encodingLabel` names it in the preview's header. Without
  // `initial` the editor makes a new command with a fresh id.
  QuickCommandEditor(ByteCodec codec, const QString& encodingLabel, const std::optional<Macro>& initial,
                     QWidget* parent = nullptr);

  // The command as it stands: the initial id, the name trimmed, the payload as typed, the mode
  // and both endings (kept, without effect, in HEX mode).
  const Macro& draft() const { return _draft; }
  bool isValid() const { return _valid; }
  // Why the payload does not encode, or "".
  QString errorText() const { return _error; }

  QLineEdit* nameField() const { return _nameField; }
  QPlainTextEdit* payloadField() const { return _payloadField; }
  QLabel* payloadCaption() const { return _payloadCaption; }
  QAbstractButton* textSegment() const { return _textSegment; }
  QAbstractButton* hexSegment() const { return _hexSegment; }
  QAbstractButton* crCheck() const { return _cr; }
  QAbstractButton* lfCheck() const { return _lf; }
  QWidget* endings() const { return _endings; }
  BytesPreview* preview() const { return _preview; }
  MacroAutomationSection* automation() const { return _automation; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* cancelButton() const { return _cancel; }

 Q_SIGNALS:
  void saveRequested();
  void cancelRequested();

 private:
  void _setMode(SendMode mode);
  void _rebuild();
  void _fitPayload();
  void _slideEndings(bool shown);
  void _paint();

  ByteCodec _codec;
  QString _encodingLabel;
  Macro _draft;
  bool _valid = false;
  QString _error;

  GlowTitle* _title;
  QLineEdit* _nameField;
  QAbstractButton* _textSegment;
  QAbstractButton* _hexSegment;
  QLabel* _payloadCaption;
  QPlainTextEdit* _payloadField;
  QLabel* _errorLabel;
  QWidget* _endings;
  QAbstractButton* _cr;
  QAbstractButton* _lf;
  MacroAutomationSection* _automation;
  QWidget* _single;
  BytesPreview* _preview;
  QPushButton* _cancel;
  QPushButton* _save;
  QVariantAnimation _endingsSlide;
};

}  // namespace quorl
