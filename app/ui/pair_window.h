#pragma once
// How to connect a phone: a QR code with the pairing link, the addresses and
// a second code with the browser link when the service takes LAN
// connections, else the account explanation.
#include "app_env.h"
#include "pairing.h"

#include <QWidget>

namespace vemo {

class PairWindow : public QWidget {
  Q_OBJECT
 public:
  // addressList is the machine's address list (addresses() in the app).
  PairWindow(const AppEnv& env, std::function<std::vector<AddressEntry>()> addressList);

  void copyLink();
  QString pairingText() const { return link_; }         // the QR code's content; empty without one
  QString browserText() const { return browserLink_; }  // the browser code's content; empty without one

 private:
  void build();

  const AppEnv& env_;
  std::function<std::vector<AddressEntry>()> addresses_;
  QString link_;
  QString browserLink_;
};

}  // namespace vemo
