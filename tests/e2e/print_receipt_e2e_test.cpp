// Alt-F5 through the built binary in a terminal, against a CUPS server the test starts in a
// temporary folder with one queue on a file: device: the job arrives as the PDF of the
// receipt, and a stopped queue is a box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pdf_reader.h"
#include "print_server.h"
#include "vt.h"
#include "files.h"

using vt::Session;

namespace {

const std::string kInsert = "\x1b[2~";
const std::string kAltF5 = "\x1b[15;3~";  // as xterm sends it
const std::string kIvanov = kInsert + "Иванов\rПётр\rСергеевич\rул. Ленина 5\ry\rn\ry\r100\r25\r";

using files::ReadFile;

class PrintReceiptE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<PrintServer>();
    // nothing here may reach a printer of the machine's: without the test's own server and
    // home in the environment, which the program inherits, the test stops
    ASSERT_TRUE(server->started());
    ASSERT_TRUE(server->ownsEnvironment());
  }
  void TearDown() override { server.reset(); }

  // A run with the tenant typed in; no configuration of the user's (payee, office) is read.
  std::unique_ptr<Session> startWithTenant() {
    vt::Options o;
    o.unset = {"XDG_CONFIG_HOME"};
    auto s = std::make_unique<Session>(o);
    EXPECT_TRUE(s->waitFor([&] { return vt::started(*s); }));
    s->send(kIvanov);
    EXPECT_TRUE(s->waitFor([&] { return s->rowText(7).find("Иванов") != std::string::npos && !s->cursorVisible(); }))
        << s->rowText(7);
    return s;
  }
  void quitCleanly(Session& s) {
    s.send("\x1bx");
    const vt::Exit exit = s.waitExit();
    EXPECT_TRUE(exit.ended);
    EXPECT_FALSE(exit.signalled);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(vt::sanitizerReport(s.output()), "");
  }

  std::unique_ptr<PrintServer> server;
};

TEST_F(PrintReceiptE2e, AltF5WritesTheReceiptAndItsJobArrivesAsThePdfOfIt) {
  std::unique_ptr<Session> s = startWithTenant();
  ASSERT_FALSE(HasFailure());
  s->send(kAltF5);
  ASSERT_TRUE(s->waitFor([&] { return vt::textAt(*s, 2, 24, 48) == "Отправлено на печать: Иванов.txt, квитанция #686"; }))
      << s->rowText(24);
  EXPECT_NE(ReadFile(s->dir() + "/Иванов.txt").find("#686"), std::string::npos) << "the text receipt as F5 writes it";
  ASSERT_TRUE(server->idle());
  EXPECT_EQ(server->finishedJobs().size(), 1u);
  EXPECT_EQ(pdf::Pages(server->out()), 1);
  const std::string text = pdf::Text(server->out());
  EXPECT_NE(text.find("Квитанция #686"), std::string::npos) << text;
  EXPECT_NE(text.find("Иванов"), std::string::npos) << text;
  EXPECT_NE(text.find("ул. Ленина 5"), std::string::npos) << text;
  // the next key ends the note; F5 then takes the number after the printed one
  s->send("\x1b[15~");
  ASSERT_TRUE(s->waitFor([&] { return vt::textAt(*s, 2, 24, 21) == "Квитанция: Иванов.txt"; })) << s->rowText(24);
  EXPECT_NE(ReadFile(s->dir() + "/Иванов.txt").find("#257"), std::string::npos);
  quitCleanly(*s);
}

TEST_F(PrintReceiptE2e, AStoppedQueueIsABoxNamingTheReceiptWrittenAndNoJob) {
  ASSERT_EQ(server->admin({"cupsdisable", "office"}), 0);
  std::unique_ptr<Session> s = startWithTenant();
  ASSERT_FALSE(HasFailure());
  s->send(kAltF5);
  ASSERT_TRUE(s->waitFor([&] { return vt::redBoxAt(*s, "Квитанция не напечатана:"); })) << s->rowText(12);
  EXPECT_TRUE(vt::screenHas(*s, "printer office is stopped"));
  EXPECT_TRUE(vt::screenHas(*s, "Квитанция #686 записана в файл Иванов.txt"));
  EXPECT_NE(ReadFile(s->dir() + "/Иванов.txt").find("#686"), std::string::npos);
  s->send("\x1b");
  ASSERT_TRUE(s->waitFor([&] { return !vt::screenHas(*s, "не напечатана"); }));
  EXPECT_EQ(s->rowText(24).find("Отправлено"), std::string::npos);
  quitCleanly(*s);
  ASSERT_TRUE(server->idle());
  EXPECT_TRUE(server->finishedJobs().empty());
  EXPECT_FALSE(std::filesystem::exists(server->out()));
}

}  // namespace
