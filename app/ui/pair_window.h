#pragma once
// How to connect a phone. When the service takes LAN connections: the
// browser code first and large, the addresses, the app link as a second,
// smaller code. Otherwise one action that lets phones on this Wi-Fi in
// (lanDirect in config.json, then the service restarts to listen there),
// and the account explanation.
#include "app_env.h"
#include "pairing.h"

#include <QWidget>

namespace vemo {

class PairWindow : public QWidget {
  Q_OBJECT
 public:
  // addressList is the machine's address list (addresses() in the app);
  // restartService restarts the service the app supervises, false when the
  // app does not run it.
  PairWindow(const AppEnv& env, std::function<std::vector<AddressEntry>()> addressList,
             std::function<bool()> restartService = {});

  void copyLink();
  // Sets lanDirect, restarts the service and shows the window again for the new setting.
  void setLan(bool on);
  QString pairingText() const { return link_; }         // the QR code's content; empty without one
  QString browserText() const { return browserLink_; }  // the browser code's content; empty without one

 private:
  void build();
  void rebuild();

  const AppEnv& env_;
  std::function<std::vector<AddressEntry>()> addresses_;
  std::function<bool()> restartService_;
  QWidget* content_ = nullptr;
  QString note_;  // what the last setLan left to do, shown under the action
  QString link_;
  QString browserLink_;
};

}  // namespace vemo
