#pragma once
// The two SSH tunnel cards of the connection panel: the gateway (host, port, user, password,
// private key, keeping the password) and the target behind it (address, port, an optional local
// port) with the equivalent plink command line. Every field is fixed while the link is open.
// When the gateway was refused for showing another host key than the trusted one, the gateway
// card shows both fingerprints and offers to forget the trusted key after a confirmation; the
// next connection then trusts the key it is shown. Nothing else replaces a trusted key.
#include <QCoroTask>

#include "screens/connection_section.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorl {

class SuggestField;
class ToggleRow;

class SshSection : public ConnectionSection {
  Q_OBJECT

 public:
  SshSection(SessionController& session, AppState& app, QWidget* parent = nullptr);

  void refresh() override;

  // "Равносильно команде:" and the plink line for the record.
  static QString commandLine(const SshTunnelConfig& record);

  SuggestField* hostField() const { return _host; }
  SuggestField* portField() const { return _port; }
  SuggestField* userField() const { return _user; }
  QLineEdit* passwordField() const { return _password; }
  SuggestField* keyField() const { return _key; }
  ToggleRow* savePasswordRow() const { return _savePassword; }
  SuggestField* targetField() const { return _target; }
  SuggestField* targetPortField() const { return _targetPort; }
  SuggestField* localPortField() const { return _localPort; }
  QLabel* commandBox() const { return _command; }
  QFrame* keyNotice() const { return _keyNotice; }
  QLabel* keyNoticeText() const { return _keyText; }
  QPushButton* forgetKeyButton() const { return _forget; }

 Q_SIGNALS:
  // The trusted key was forgotten (or the attempt failed, with the reason).
  void keyForgotten(bool ok);

 private:
  QCoro::Task<> _forgetKey();

  SuggestField* _host;
  SuggestField* _port;
  SuggestField* _user;
  QLineEdit* _password;
  SuggestField* _key;
  ToggleRow* _savePassword;
  SuggestField* _target;
  SuggestField* _targetPort;
  SuggestField* _localPort;
  QLabel* _command;
  QFrame* _keyNotice;
  QLabel* _keyText;
  QPushButton* _forget;
  // The refusal whose key was forgotten: its notice stays down until another status comes.
  QString _forgottenFor;
  bool _forgetting = false;
};

}  // namespace quorl
