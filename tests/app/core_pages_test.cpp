#include "pages.h"
#include "pairing.h"
#include "qr_image.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vemo;

TEST(Pages, EscapingTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"<b>", "&lt;b&gt;"},       {"a & b", "a &amp; b"},
      {"&lt;", "&amp;lt;"},  // & is replaced first, so entities are not decoded twice
      {"\"q\" 'q'", "\"q\" 'q'"}, {"缺少：node", "缺少：node"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeHtml(QString::fromUtf8(c.in)), QString::fromUtf8(c.want)) << c.in;
}

TEST(Pages, FailurePageCarriesMessageEscapedAndButtons) {
  const QString p = failurePage(QStringLiteral("bad <b>x</b> & y"));
  EXPECT_TRUE(p.contains(
      QStringLiteral("<h2>Vemo 暂时无法启动</h2><p style=\"line-height:1.7\">bad &lt;b&gt;x&lt;/b&gt; &amp; y</p>")));
  EXPECT_FALSE(p.contains(QStringLiteral("<b>x")));
  EXPECT_TRUE(p.contains(QStringLiteral("postMessage({action:'retryService'})\">重试</button>")));
  EXPECT_TRUE(p.contains(QStringLiteral("postMessage({action:'openLog'})\">打开日志</button>")));
  EXPECT_TRUE(p.startsWith(QStringLiteral("<html lang=\"zh\">")));
  EXPECT_TRUE(p.endsWith(QStringLiteral("</div></body></html>")));
}

TEST(Pages, LoadingPageSlowHintOnlyWhenSlow) {
  const QString fast = loadingPage(false), slow = loadingPage(true);
  const QString hint = QStringLiteral("请点<b>允许</b>。<br>Vemo 要读取 ~/Documents 里的项目");
  EXPECT_TRUE(fast.contains(QStringLiteral("<p>正在启动 Vemo 服务…</p></div><style>")));
  EXPECT_FALSE(fast.contains(hint));
  EXPECT_TRUE(slow.contains(
      QStringLiteral("<p>正在启动 Vemo 服务…</p><p class=t>如果 Mac 弹出「“Vemo”想要访问“文稿”文件夹中的文件」")));
  EXPECT_TRUE(slow.contains(hint));
  EXPECT_TRUE(slow.endsWith(QStringLiteral("</style></body></html>")));
}

TEST(Pairing, LinksAndEncoding) {
  EXPECT_EQ(percentEncodeAlnum("http://192.168.1.5:7788"), "http%3A%2F%2F192%2E168%2E1%2E5%3A7788");
  EXPECT_EQ(percentEncodeAlnum(QStringLiteral("a-b_c~é")), "a%2Db%5Fc%7E%C3%A9");
  EXPECT_EQ(pairingLink("192.168.1.5", 7788, "tok+/="),
            "lumaric://pair?url=http%3A%2F%2F192%2E168%2E1%2E5%3A7788&t=tok+/=");
  EXPECT_EQ(pairingLink("10.0.0.2", 9000, ""), "lumaric://pair?url=http%3A%2F%2F10%2E0%2E0%2E2%3A9000&t=");
  EXPECT_EQ(browserPairLink("10.0.0.2", 9000, "T"), "http://10.0.0.2:9000/pair?t=T");
  EXPECT_EQ(browserPairLinkShown({lanLabel, "10.0.0.2"}, 9000),
            QStringLiteral("局域网（同一 Wi-Fi）：http://10.0.0.2:9000/pair?t=…"));
}

TEST(Pairing, AddressClassification) {
  const std::vector<QString> lan = defaultLanPrefixes();
  const std::vector<InterfaceAddress> list = {
      {"lo", true, "127.0.0.1"},          {"en0", true, "192.168.1.5"},      {"en0", false, "fe80::1"},
      {"utun3", true, "100.101.102.103"}, {"bridge0", true, "192.168.64.1"}, {"en0", true, "100.1.2.3"},
      {"eth1", true, "10.0.0.7"},         {"wlp2s0", true, "10.0.0.8"},      {"docker0", true, "172.17.0.1"},
      {"en5", true, "192.168.1.5"},
  };
  const std::vector<AddressEntry> want = {
      {tailscaleLabel, "100.1.2.3"}, {tailscaleLabel, "100.101.102.103"},
      {lanLabel, "192.168.1.5"},     {lanLabel, "10.0.0.7"},
      {lanLabel, "10.0.0.8"},        {lanLabel, "192.168.1.5"},  // duplicates stay
  };
  EXPECT_EQ(classifyAddresses(list, lan), want);
  EXPECT_TRUE(classifyAddresses({}, lan).empty());
}

TEST(Pairing, SystemInterfacesNeverListLoopbackOrIpv6) {
  for (const AddressEntry& a : addresses()) {
    EXPECT_FALSE(a.ip.startsWith("127.")) << a.ip.toStdString();
    EXPECT_FALSE(a.ip.contains(':')) << a.ip.toStdString();
  }
}

TEST(Pairing, QrCodeDecodesToTheExactLink) {
  QTemporaryDir dir;
  const QString link = pairingLink("100.101.102.103", 7788, "k9_Zx-TOKEN");
  const std::optional<QImage> img = qrImage(link, 240);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->size(), QSize(240, 240));
  const QString png = dir.filePath("qr.png");
  ASSERT_TRUE(img->save(png));
  QProcess z;
  z.start("zbarimg", {"--raw", "-q", png});
  ASSERT_TRUE(z.waitForFinished(20000));
  EXPECT_EQ(QString::fromUtf8(z.readAllStandardOutput()).trimmed(), link);
}
