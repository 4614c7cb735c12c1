/*
 * Runs the built program as a child process and checks its framed JSON replies, the dialogs it
 * asks zenity for and the way it ends. Most tests queue scripted dialog answers, send a request,
 * read the reply and then compare the zenity calls that were logged. Answers are used up in the
 * order they were queued, so they have to be in place before the request that opens the dialog.
 * Expected signatures are computed here with OpenSSL from the key that went into the certificate
 * file, then compared as text and verified. A second fixture spawns the program over a packet
 * socket, where the bounds of its writes can be seen.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_element.hpp"
#include "core/json/json_reader.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/unique_fd.hpp"
#include "core/runtime/unique_handle.hpp"
#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/expected_cli_texts.hpp"
#include "tests/fixtures/host_session.hpp"
#include "tests/fixtures/pkcs12_builder.hpp"
#include "tests/fixtures/spawn_file_actions.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/fixtures/test_pki.hpp"
#include "tests/fixtures/test_program.hpp"

namespace Zentravo::Kovra {
namespace {

namespace fs = std::filesystem;

using Core::Json::JsonElement;
using Core::Json::JsonReader;
using Core::Runtime::UniqueFd;
using Tests::Fixtures::CertificateSpec;
using Tests::Fixtures::EvpPkeyPtr;
using Tests::Fixtures::HostSession;
using Tests::Fixtures::Pkcs12Builder;
using Tests::Fixtures::TempDir;
using Tests::Fixtures::X509Ptr;

using Arguments = std::vector<std::string>;
using Calls = std::vector<Arguments>;
using Hash = std::array<std::uint8_t, 32>;

// The confirmation text expected in the signing test spells this origin out again, so the two have
// to change together.
const std::string AllowedOrigin = "https://assinar.zentravo.pt";
// Compared as exact text, so member order and the version number count: a new program version has
// to be entered here too.
const std::string StatusReply = R"({"version":"1.0.0","protocol":"zentravo-kovra/1"})";
const std::string NoZenityMessage =
    "No native dialog available: install zenity (Linux) to sign from the browser, or use the CLI "
    "(zentravo-kovra sign --p12 ...).";

using Zentravo::Kovra::Tests::Fixtures::TestProgram;

// Reads errno, so it has to run before another call can change it. A function that returns its
// error instead, as posix_spawn does, needs that value stored in errno first.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// ---- requests and replies ------------------------------------------------------------

std::string Request(std::string_view command, std::string_view arguments) {
  // `arguments` goes in as it stands and must already be JSON: "status" with "{}" gives
  // {"command":"status","arguments":{}}.
  return R"({"command":")" + std::string(command) + R"(","arguments":)" + std::string(arguments) + "}";
}

// Nothing is escaped, so neither value may hold a quote or a backslash. The default language
// matches the English dialog texts expected below.
std::string CommonArguments(std::string_view origin, std::string_view lang = "en") {
  return R"({"origin":")" + std::string(origin) + R"(","lang":")" + std::string(lang) + R"("})";
}

// The payload behind its four-byte length, lowest byte first as on the machines the host runs on.
std::string Framed(std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  // The brace list builds a string of exactly four characters, zero bytes included. A payload of
  // 70000 bytes is 0x00011170 and gives 70 11 01 00. The last shift leaves just eight bits, so it
  // needs no mask.
  std::string frame{static_cast<char>(size & 0xFFU), static_cast<char>((size >> 8) & 0xFFU),
                    static_cast<char>((size >> 16) & 0xFFU), static_cast<char>(size >> 24)};
  return frame.append(payload);
}

// For messages without a character that the protocol's writer escapes.
std::string ErrorReply(std::string_view code, std::string_view message) {
  return R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + R"("}})";
}

// Base64 as the host writes it: its "+" travels as \u002B.
std::string OnTheWire(std::string_view base64) {
  std::string wire;
  for (const char character : base64) {
    wire += character == '+' ? std::string(R"(\u002B)") : std::string(1, character);
  }
  return wire;
}

std::string Encode(std::span<const std::uint8_t> bytes) { return Core::Runtime::Base64::Encode(bytes); }

Hash Sha256(std::string_view text) {
  Hash hash{};
  // The length output may be null because a SHA-256 digest is 32 bytes, exactly the size of Hash.
  if (EVP_Digest(text.data(), text.size(), hash.data(), nullptr, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("EVP_Digest");
  }
  return hash;
}

using PkeyContext = Core::Runtime::UniqueHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Prepares `key` for one operation, signing or verifying. Both take the finished 32-byte hash and
// not the message; naming SHA-256 here is what makes OpenSSL wrap that hash in the PKCS#1
// structure.
PkeyContext Pkcs1Sha256Context(EVP_PKEY* key, bool sign) {
  PkeyContext context(EVP_PKEY_CTX_new(key, nullptr));
  // The operation has to be initialised before padding and digest are set, since those settings
  // belong to an operation. The chain stops at the first failure, and the handle frees the context
  // when the exception leaves.
  if (!context || (sign ? EVP_PKEY_sign_init(context.get()) : EVP_PKEY_verify_init(context.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1) {
    throw std::runtime_error("cannot prepare an RSA PKCS#1 v1.5 context");
  }
  return context;
}

bool Verifies(EVP_PKEY* publicKey, std::span<const std::uint8_t> signature, const Hash& hash) {
  const PkeyContext context = Pkcs1Sha256Context(publicKey, false);
  // OpenSSL returns 1 for a match, 0 for a mismatch and a negative value for an error; the last
  // two both come out as false.
  return EVP_PKEY_verify(context.get(), signature.data(), signature.size(), hash.data(), hash.size()) == 1;
}

// PKCS#1 v1.5 is deterministic, so the test can make the very signature the host must send.
std::vector<std::uint8_t> Sign(EVP_PKEY* privateKey, const Hash& hash) {
  const PkeyContext context = Pkcs1Sha256Context(privateKey, true);
  std::size_t length = 0;
  // With a null buffer the call signs nothing and reports the largest size the signature can take,
  // which sizes the buffer for the second call.
  if (EVP_PKEY_sign(context.get(), nullptr, &length, hash.data(), hash.size()) != 1) {
    throw std::runtime_error("EVP_PKEY_sign");
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_PKEY_sign(context.get(), signature.data(), &length, hash.data(), hash.size()) != 1) {
    throw std::runtime_error("EVP_PKEY_sign");
  }
  // The second call stores the length really written, which may be below the maximum reported
  // first.
  signature.resize(length);
  return signature;
}

// ---- processes -----------------------------------------------------------------------

UniqueFd OpenPidfd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// Whether the process behind `pidfd` ends within the guard.
bool Ends(const UniqueFd& pidfd) {
  // A pidfd turns readable when its process terminates, even before anyone has reaped it. That
  // works for processes that are not children of the test, such as the dialog and its helper,
  // which waitpid could not wait for.
  pollfd polled{pidfd.Get(), POLLIN, 0};
  const auto guard = std::chrono::duration_cast<std::chrono::milliseconds>(HostSession::Guard);
  int ready = 0;
  while ((ready = ::poll(&polled, 1, static_cast<int>(guard.count()))) < 0 && errno == EINTR) {
  }
  // A timeout gives 0 and an error a negative value, so both read as "did not end".
  return ready == 1;
}

// A scripted zenity: a /bin/sh script named "zenity", alone in a directory meant for PATH.
// Each call appends its argument count, a line feed and each argument followed by a NUL to
// a log, then answers with the next scripted answer: an exit code with standard output and
// standard error texts, or a block: it starts a child of its own (a dialog's helper), reports
// both pids through a FIFO and becomes `sleep 1000` under its own pid, so that only killing
// the whole tree ends both. A call with nothing scripted exits with 1 and says nothing, as a
// cancelled dialog would.
class ZenityStandIn {
  // The body; the lines written before it set PATH (the host's own PATH names only the
  // stand-in's directory) and `state`, where the log and the answers live.
  static constexpr std::string_view Script = R"sh(call=$(cat "$state/count")
echo $((call + 1)) > "$state/count"
{ printf '%s\n' "$#"; for argument in "$@"; do printf '%s' "$argument"; printf '\000'; done; } >> "$state/calls"
answer="$state/answer.$call"
if [ -p "$answer.block" ]; then
  sleep 1000 &
  echo "$$ $!" > "$answer.block"
  exec sleep 1000
fi
[ -e "$answer.exit" ] || exit 1
cat "$answer.out"
cat "$answer.err" >&2
exit "$(cat "$answer.exit")"
)sh";

 public:
  ZenityStandIn() {
    const std::string state = dir_.Path().string();
    // The path is placed between single quotes in the script, and a quote inside it would end the
    // quoting early.
    if (state.find('\'') != std::string::npos) {
      throw std::runtime_error("the temporary directory's name cannot be quoted for sh");
    }
    // The script gets a directory of its own, so that the log, the counter and the answers do not
    // lie on the host's PATH.
    fs::create_directory(Directory());
    // The script counts its calls in this file while `answers_` counts what has been scripted.
    // Both start at 0, which is how the first call finds answer.0.
    WriteFile(dir_.Path() / "count", "0\n");
    const fs::path script = Directory() / "zenity";
    WriteFile(script, "#!/bin/sh\nPATH=/usr/bin:/bin\nstate='" + state + "'\n" + std::string(Script));
    // The execute permission is needed for the host to start the script as a program.
    fs::permissions(script, fs::perms::owner_all);
  }
  ZenityStandIn(const ZenityStandIn&) = delete;
  ZenityStandIn& operator=(const ZenityStandIn&) = delete;
  // A blocked call that outlived its test must not outlive the suite.
  ~ZenityStandIn() {
    for (const UniqueFd& process : blocked_) {
      // Signalling through the pidfd cannot hit a stranger that was given the same pid later. For
      // a process that has already gone the call fails, and that result is dropped.
      static_cast<void>(::syscall(SYS_pidfd_send_signal, process.Get(), SIGKILL, nullptr, 0));
    }
  }

  [[nodiscard]] fs::path Directory() const { return dir_.Path() / "bin"; }

  // Scripts the next zenity call that has no answer yet. Answers and blocks share one counter: two
  // answers followed by a block become answer.0, answer.1 and answer.2.block, for the first,
  // second and third call.
  void Answer(int exitCode, std::string_view standardOutput = {}, std::string_view standardError = {}) {
    const std::string answer = NextAnswer();
    WriteFile(answer + ".out", standardOutput);
    WriteFile(answer + ".err", standardError);
    // The script looks for this file to tell a scripted call from an unscripted one, and then
    // reads the other two without checking, so it is written last.
    WriteFile(answer + ".exit", std::to_string(exitCode) + "\n");
  }

  // Makes the next unscripted call hang. The FIFO's existence is itself the instruction, as the
  // script tests for it before it looks for an exit code. A second block replaces the descriptor
  // that WaitUntilBlocked reads.
  void Block() {
    const std::string fifo = NextAnswer() + ".block";
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
      Fail("mkfifo");
    }
    // Read and write, so that the script's open never waits and no end of file is seen.
    fifo_.Reset(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fifo_) {
      Fail("open " + fifo);
    }
  }

  // Returns once the blocked call and its child are running, with a pidfd kept on each.
  void WaitUntilBlocked() {
    // The report is one line such as "4210 4211" with a line feed. It may arrive in pieces, so
    // reading goes on until the line feed is there.
    std::string text;
    // One deadline covers all rounds of the loop, so a report that trickles in cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + HostSession::Guard;
    while (!text.ends_with('\n')) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd polled{fifo_.Get(), POLLIN, 0};
      // The remaining time is checked first because poll takes a negative timeout as "wait
      // forever". An interrupted poll falls through to the read, which does not block and finds
      // nothing, and the loop goes round again.
      if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) == 0) {
        throw std::runtime_error("the stand-in did not block within the guard");
      }
      std::array<char, 32> buffer{};
      const ssize_t count = ::read(fifo_.Get(), buffer.data(), buffer.size());
      if (count > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(count));
      }
    }
    std::istringstream pids(text);
    for (pid_t pid = 0; pids >> pid;) {
      // The pidfds are opened while both processes still sleep. The first pid stays valid when the
      // script turns into `sleep`, since exec keeps the pid.
      blocked_.push_back(OpenPidfd(pid));
      if (!blocked_.back()) {
        Fail("pidfd_open " + std::to_string(pid));
      }
    }
    if (blocked_.size() != 2) {
      throw std::runtime_error("the stand-in reported \"" + text + "\" instead of two pids");
    }
  }

  // Whether the blocked call and its child both end within the guard.
  [[nodiscard]] bool BlockedTreeEnds() const {
    // An empty list would yield true, so the result means something only after WaitUntilBlocked
    // has filled it. The guard applies to one process at a time, not to the pair.
    return std::all_of(blocked_.begin(), blocked_.end(), [](const UniqueFd& process) { return Ends(process); });
  }

  // Parses the log back into one argument list per call. The script logs a call before it answers
  // or blocks, so a call is on record by the time the host replies to it or WaitUntilBlocked
  // returns. Without a log file the text is empty and so is the result.
  [[nodiscard]] Calls Recorded() const {
    std::ifstream file(dir_.Path() / "calls", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Calls calls;
    std::size_t at = 0;
    while (at < log.size()) {
      const std::size_t lineEnd = log.find('\n', at);
      // A call with two arguments is logged as "2", a line feed, "--entry", NUL, "--hide-text",
      // NUL. The count tells where the call ends, so empty arguments survive as well.
      const std::size_t count = std::stoul(log.substr(at, lineEnd - at));
      at = lineEnd + 1;
      Arguments arguments;
      for (std::size_t i = 0; i < count; ++i) {
        // Arguments end at a NUL and not at a line feed because the dialog texts contain line
        // feeds themselves.
        const std::size_t end = log.find('\0', at);
        arguments.push_back(log.substr(at, end - at));
        at = end + 1;
      }
      calls.push_back(std::move(arguments));
    }
    return calls;
  }

 private:
  static void WriteFile(const fs::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings a failed write to light while it can still be thrown; the stream's
    // destructor would drop the error.
    if (!file.flush()) {
      throw std::runtime_error("cannot write " + path.string());
    }
  }

  // Advances the counter with each call, so an answer made of several files has to take its name
  // once and keep it.
  std::string NextAnswer() { return (dir_.Path() / ("answer." + std::to_string(answers_++))).string(); }

  TempDir dir_;
  int answers_ = 0;
  UniqueFd fifo_;
  std::vector<UniqueFd> blocked_;
};

// ---- the dialogs as zenity must be asked for them, in English ---------------------------

const Arguments FileDialog{"--file-selection", "--title", "Choose the certificate file", "--file-filter",
                           "Certificates (*.p12, *.pfx) | *.p12 *.pfx *.P12 *.PFX"};

// `text` is given just as zenity must receive it, so a file name in it has to be escaped for
// markup already.
Arguments PasswordDialog(std::string_view text) {
  return {"--entry", "--hide-text", "--title", "Certificate password", "--text", std::string(text)};
}

// Calls are compared as whole lists, so the order of the options counts too. "--default-cancel"
// gives Cancel the focus, so that a stray Enter does not sign.
Arguments ConfirmationDialog(std::string_view text) {
  return {"--question",
          "--title",
          "Sign with your certificate",
          "--text",
          std::string(text),
          "--ok-label",
          "Sign",
          "--cancel-label",
          "Cancel",
          "--default-cancel",
          "--width",
          "480",
          "--icon",
          "dialog-password"};
}

// The file is named with an ampersand so that the password dialog's escaping shows.
const std::string CertificateFileName = "Ana & Rui.p12";
const std::string EscapedFileName = "Ana &amp; Rui.p12";
const std::string Password = "correct horse";

// googletest builds a new fixture object for each test, so scripted answers, logged calls and the
// certificate file do not carry over from one test to the next.
class HostEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no helper tries to start a
    // program with an empty path.
    if (TestProgram().empty()) {
      GTEST_SKIP() << "KOVRA_TEST_BINARY is not set";
    }
  }

  // The stand-in first on the PATH and a display named.
  [[nodiscard]] Arguments DesktopEnvironment() const { return {"PATH=" + zenity_.Directory().string(), "DISPLAY=:0"}; }

  // Starts the host and checks that its status comes first, unasked.
  std::unique_ptr<HostSession> Connect(const Arguments& environment,
                                       const Arguments& arguments = {"chrome-extension://abc/"}) {
    auto session = std::make_unique<HostSession>(TestProgram(), arguments, environment);
    // Takes the unasked status off the stream, so that the next Receive yields the reply to the
    // test's own request. A mismatch marks the test as failed but still returns the session.
    EXPECT_EQ(session->Receive(), StatusReply);
    return session;
  }
  std::unique_ptr<HostSession> Connect() { return Connect(DesktopEnvironment()); }

  // The browser goes away: the host must end at once, quietly and with status 0.
  static void ExpectQuietEnd(HostSession& session) {
    // The end of input is what tells the host to stop, so closing comes before the waits. Nothing
    // more can be sent on the session afterwards.
    session.CloseInput();
    EXPECT_TRUE(session.OutputEnds());
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(session.ErrorText(), "");
  }

  // A certificate issued by a CA with another name, so that subject and issuer differ in the
  // confirmation, in a password-protected PKCS#12 file.
  fs::path WriteCertificateFile() {
    // Fills `key_` and `certificate_` as well as the file. Both are empty until this has run, and
    // the signing test needs them to work out the expected reply. The key has to be RSA because
    // the expected signatures are PKCS#1 v1.5.
    key_ = Tests::Fixtures::SharedRsaKey();
    const EvpPkeyPtr caKey = Tests::Fixtures::MakeEcKey();
    CertificateSpec caSpec;
    caSpec.Subject = {{"CN", "Zentravo Test CA"}};
    caSpec.IsCa = true;
    const X509Ptr ca = Tests::Fixtures::MakeX509(caSpec, caKey.get());
    CertificateSpec signerSpec;
    signerSpec.Subject = {{"C", "PT"}, {"CN", "Ana Rui"}};
    // The certificate carries the signer's public key but is signed with the CA's key, which gives
    // the confirmation its "Issued by" name.
    certificate_ = Tests::Fixtures::MakeX509(signerSpec, key_.get(), ca.get(), caKey.get());

    Tests::Fixtures::Pkcs12Options options;
    options.Password = Password;
    Pkcs12Builder builder(options);
    // The CA certificate stays out of the file, so the host has a single certificate to list.
    builder.Add(certificate_.get(), key_.get());
    const std::vector<std::uint8_t> content = builder.Build();
    const fs::path path = files_.Path() / CertificateFileName;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    if (!file.flush()) {
      throw std::runtime_error("cannot write " + path.string());
    }
    return path;
  }

  // Opens the certificate file through the two dialogs; yields the reply.
  std::string OpenCertificate(HostSession& session) {
    // The file dialog comes before the password dialog, so the answers are queued in that order,
    // with the line feed zenity prints after a value. Writing the file also sets the key and
    // certificate. An answer queued after this helper therefore serves the third call.
    zenity_.Answer(0, WriteCertificateFile().string() + "\n");
    zenity_.Answer(0, Password + "\n");
    session.Send(Request("open-certificate-file", CommonArguments(AllowedOrigin)));
    return session.Receive();
  }

  // Needs a successful reply with at least one entry; an error reply has no "certificates" member
  // to look into.
  static std::string CertificateIdOf(const std::string& listReply) {
    const JsonElement certificates = *JsonReader::Parse(listReply).Find("certificates");
    return certificates.ItemAt(0).Find("certificateId")->GetString();
  }

  // The hashes go out with a plain "+", unlike in the host's own output; JSON reads both forms as
  // the same character. The second document name holds markup characters to exercise the escaping
  // in the confirmation.
  static std::string SignRequest(std::string_view certificateId, const Hash& first, const Hash& second) {
    return Request("sign", R"({"origin":")" + AllowedOrigin + R"(","lang":"en","certificateId":")" +
                               std::string(certificateId) +
                               R"(","hashFunction":"SHA-256","hashes":[{"id":"doc-1","hash":")" + Encode(first) +
                               R"("},{"id":"doc-2","hash":")" + Encode(second) +
                               R"("}],"documents":["contrato.pdf","A & B <final>.pdf"]})");
  }

  ZenityStandIn zenity_;
  TempDir files_;
  EvpPkeyPtr key_;
  X509Ptr certificate_;
};

// A refusal is an ordinary reply: the host still ends with status 0 afterwards, and neither
// request opens a dialog.
TEST_F(HostEndToEndTest, StatusComesFirstAndOnlyTheAllowedOriginIsServed) {
  const auto session = Connect();
  session->Send(Request("status", CommonArguments(AllowedOrigin)));
  EXPECT_EQ(session->Receive(), StatusReply);
  session->Send(Request("status", CommonArguments("https://evil.example")));
  EXPECT_EQ(session->Receive(), ErrorReply("ERR_ORIGIN_REFUSED", "The requesting origin is not allowed."));
  ExpectQuietEnd(*session);
  EXPECT_TRUE(zenity_.Recorded().empty());
}

TEST_F(HostEndToEndTest, OpensACertificateFileAndSignsTwoHashesAfterTheConfirmation) {
  const auto session = Connect();
  const std::string listReply = OpenCertificate(*session);

  const std::string certificateId = CertificateIdOf(listReply);
  // The id has to consist of letters, digits, "-" and "_", so it needs no escaping when it goes
  // back in the sign request.
  EXPECT_EQ(certificateId.size(), 22U);
  EXPECT_EQ(certificateId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  const std::string certificateBase64 = Encode(Tests::Fixtures::ToDer(certificate_.get()));
  // The id is taken from the reply itself, so this comparison pins down everything around it: one
  // entry, the member order and the escaped certificate.
  EXPECT_EQ(listReply, R"({"certificates":[{"certificateId":")" + certificateId + R"(","certificate":")" +
                           OnTheWire(certificateBase64) + R"(","source":"file"}]})");

  const Hash first = Sha256("contrato");
  const Hash second = Sha256("anexo");
  // Exit code 0 with no output is how zenity reports that a question was accepted.
  zenity_.Answer(0);
  session->Send(SignRequest(certificateId, first, second));
  const std::string signReply = session->Receive();

  // The two hashes differ, so signatures returned in the wrong order would not match the expected
  // text.
  const std::vector<std::uint8_t> firstSignature = Sign(key_.get(), first);
  const std::vector<std::uint8_t> secondSignature = Sign(key_.get(), second);
  EXPECT_EQ(signReply,
            R"({"signatureAlgorithm":{"cryptoAlgorithm":"RSA","hashFunction":"SHA-256","paddingScheme":"PKCS1.5"},)"
            R"("signatures":[{"id":"doc-1","signature":")" +
                OnTheWire(Encode(firstSignature)) + R"("},{"id":"doc-2","signature":")" +
                OnTheWire(Encode(secondSignature)) + R"("}]})");
  const JsonElement signatures = *JsonReader::Parse(signReply).Find("signatures");
  ASSERT_EQ(signatures.Size(), 2U);
  // Borrowed from the certificate, which still owns the key, so it must not be freed here.
  EVP_PKEY* publicKey = X509_get0_pubkey(certificate_.get());
  // Checking against the certificate's public key shows that the signatures belong to the
  // certificate the host listed, which the text comparison with the private key's output does not.
  for (const auto& [index, hash] : {std::pair{std::size_t{0}, first}, std::pair{std::size_t{1}, second}}) {
    const auto signature = Core::Runtime::Base64::Decode(signatures.ItemAt(index).Find("signature")->GetString());
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(Verifies(publicKey, *signature, hash)) << "signature " << index;
  }

  const Calls calls = zenity_.Recorded();
  // An assertion that stops the test, since the lines below index three calls.
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0], FileDialog);
  EXPECT_EQ(calls[1], PasswordDialog("Enter the password for " + EscapedFileName + "."));
  // "A & B <final>.pdf" must arrive as "A &amp; B &lt;final&gt;.pdf", while the dialog's own <b>
  // and <small> tags stay markup. Unescaped, a document name could change how the dialog reads.
  EXPECT_EQ(calls[2], ConfirmationDialog("<b>https://assinar.zentravo.pt is asking for your signature</b>\n"
                                         "\n"
                                         "You are about to sign 2 documents:\n"
                                         "  • contrato.pdf\n"
                                         "  • A &amp; B &lt;final&gt;.pdf\n"
                                         "\n"
                                         "Certificate: Ana Rui\n"
                                         "Issued by: Zentravo Test CA\n"
                                         "\n"
                                         "Your system may ask for the card PIN next.\n"
                                         "\n"
                                         "<small>Only sign if you asked for this signature on Zentravo.</small>"));
  ExpectQuietEnd(*session);
}

TEST_F(HostEndToEndTest, DecliningTheConfirmationSignsNothing) {
  const auto session = Connect();
  const std::string certificateId = CertificateIdOf(OpenCertificate(*session));
  // Exit code 1 with nothing on standard error stands for the user's refusal; the same code with
  // an error text is treated differently in the display test below.
  zenity_.Answer(1);
  session->Send(SignRequest(certificateId, Sha256("contrato"), Sha256("anexo")));
  EXPECT_EQ(session->Receive(), ErrorReply("ERR_USER_CANCELLED", "The user cancelled the signature."));
  // File, password and confirmation: the refusal is not followed by another question.
  EXPECT_EQ(zenity_.Recorded().size(), 3U);
  ExpectQuietEnd(*session);
}

TEST_F(HostEndToEndTest, ThreeWrongPasswordsEndAfterTheThirdDialog) {
  const auto session = Connect();
  zenity_.Answer(0, WriteCertificateFile().string() + "\n");
  for (int attempt = 0; attempt < 3; ++attempt) {
    zenity_.Answer(0, "wrong\n");
  }
  zenity_.Answer(0, Password + "\n");  // a fourth dialog would open the file
  session->Send(Request("open-certificate-file", CommonArguments(AllowedOrigin)));
  EXPECT_EQ(session->Receive(), ErrorReply("ERR_WRONG_PASSWORD", "Wrong certificate password."));

  const std::string question = "Enter the password for " + EscapedFileName + ".";
  // The first question has no prefix and the later ones name the attempt. Four calls in all show
  // that the fifth answer, the right password, was not asked for.
  EXPECT_EQ(zenity_.Recorded(),
            (Calls{FileDialog, PasswordDialog(question), PasswordDialog("Wrong password. Attempt 2 of 3.\n" + question),
                   PasswordDialog("Wrong password. Attempt 3 of 3.\n" + question)}));
  ExpectQuietEnd(*session);
}

// The browser closing the connection while a dialog is open: no reply, the dialog's
// process is killed, and the host ends at once instead of waiting out the dialog.
TEST_F(HostEndToEndTest, EndOfInputClosesTheOpenFileDialog) {
  const auto session = Connect();
  zenity_.Block();
  session->Send(Request("open-certificate-file", CommonArguments(AllowedOrigin)));
  // The dialog has to be open before the input closes. Without this wait the host might see the
  // end of input before it starts zenity, and the test would not reach the case it is about.
  zenity_.WaitUntilBlocked();
  ExpectQuietEnd(*session);
  EXPECT_TRUE(zenity_.BlockedTreeEnds());
  EXPECT_EQ(zenity_.Recorded(), Calls{FileDialog});
}

TEST_F(HostEndToEndTest, EndOfInputClosesTheOpenConfirmation) {
  const auto session = Connect();
  const std::string certificateId = CertificateIdOf(OpenCertificate(*session));
  // Opening the certificate has used two answers, so the block falls on the third call, the
  // confirmation.
  zenity_.Block();
  session->Send(SignRequest(certificateId, Sha256("contrato"), Sha256("anexo")));
  zenity_.WaitUntilBlocked();
  ExpectQuietEnd(*session);
  EXPECT_TRUE(zenity_.BlockedTreeEnds());
  EXPECT_EQ(zenity_.Recorded().size(), 3U);
}

TEST_F(HostEndToEndTest, DialogsThatCannotBeShownAnswerNativeUnavailable) {
  // An existing directory without a zenity in it, so the lookup fails although a display is named.
  const TempDir emptyDirectory;
  struct Case {
    std::string name;
    Arguments environment;
    std::string message;
  };
  const std::vector<Case> cases{
      {"no zenity on the PATH", {"PATH=" + emptyDirectory.Path().string(), "DISPLAY=:0"}, NoZenityMessage},
      {"no graphical session",
       {"PATH=" + zenity_.Directory().string()},
       "No graphical session (DISPLAY/WAYLAND_DISPLAY) for the native dialog."},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto session = Connect(testCase.environment);
    session->Send(Request("open-certificate-file", CommonArguments(AllowedOrigin)));
    EXPECT_EQ(session->Receive(), ErrorReply("ERR_NATIVE_UNAVAILABLE", testCase.message));
    ExpectQuietEnd(*session);
  }
  // In the second case zenity can be found on the PATH, so the empty log shows that the missing
  // display is noticed without running it.
  EXPECT_TRUE(zenity_.Recorded().empty());
}

TEST_F(HostEndToEndTest, ZenityThatCannotOpenTheDisplayAnswersNativeUnavailable) {
  const auto session = Connect();
  // The exit code is the same as for a cancelled dialog; the text on standard error makes the
  // difference. The reply carries that text without its line feed.
  zenity_.Answer(1, "", "cannot open display: :0\n");
  session->Send(Request("open-certificate-file", CommonArguments(AllowedOrigin)));
  EXPECT_EQ(session->Receive(),
            ErrorReply("ERR_NATIVE_UNAVAILABLE", "zenity could not open the display: cannot open display: :0"));
  EXPECT_EQ(zenity_.Recorded(), Calls{FileDialog});
  ExpectQuietEnd(*session);
}

TEST_F(HostEndToEndTest, AnOversizedFrameIsAnsweredInItsTurnAndTheNextOneServed) {
  const auto session = Connect();
  // 70000 bytes exceed the limit of 65536. The host has to pass over the whole payload, or it
  // would take the next frame's length from among the x bytes.
  session->SendBytes(Framed(std::string(70'000, 'x')));
  // Sent before any reply is read, so both requests can be waiting and the order of the two
  // replies is tested too.
  session->Send(Request("status", CommonArguments(AllowedOrigin)));
  EXPECT_EQ(session->Receive(), ErrorReply("ERR_INVALID_ARGUMENT", "Message exceeds the 65536-byte limit."));
  EXPECT_EQ(session->Receive(), StatusReply);
  ExpectQuietEnd(*session);
}

TEST_F(HostEndToEndTest, BrowserArgumentsAdmitNoFurtherOrigin) {
  // Both spellings of the option are tried, with the value as an argument of its own and after
  // "=". Neither may admit the other origin, nor may they stop the allowed one from being served.
  const auto session = Connect(DesktopEnvironment(), {"chrome-extension://abc/", "--parent-window=5", "--allow-origin",
                                                      "https://other.example", "--allow-origin=https://other.example"});
  session->Send(Request("status", CommonArguments("https://other.example")));
  EXPECT_EQ(session->Receive(), ErrorReply("ERR_ORIGIN_REFUSED", "The requesting origin is not allowed."));
  session->Send(Request("status", CommonArguments(AllowedOrigin)));
  EXPECT_EQ(session->Receive(), StatusReply);
  ExpectQuietEnd(*session);
}

TEST_F(HostEndToEndTest, OnlyAnExactCommandWordLeavesBrowserHostMode) {
  // "Help" differs from the command word just by its capital, and the other argument is empty.
  // Connect expects the status frame, which shows that both still start the browser host.
  for (const char* first : {"Help", ""}) {
    SCOPED_TRACE(std::string("first argument \"") + first + "\"");
    const auto session = Connect(DesktopEnvironment(), {first});
    ExpectQuietEnd(*session);
  }
  const Tests::Fixtures::ChildOutcome help = Tests::Fixtures::RunChild(TestProgram(), {"help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Out, std::string(Tests::Fixtures::ExpectedHelp) + "\n");
  EXPECT_EQ(help.Error, "");
}

// The host's standard output as a socket that keeps the bounds of every write: each packet
// received is what one system call wrote, so a frame split over two writes shows as two.
class HostFrameWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestProgram().empty()) {
      GTEST_SKIP() << "KOVRA_TEST_BINARY is not set";
    }
    std::array<int, 2> sockets{};
    // SOCK_SEQPACKET keeps packet bounds, which a pipe or a stream socket would not. Close-on-exec
    // keeps the original descriptors out of the host; the copy made by Dup2 onto standard output
    // does not carry the flag and stays open.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
      Fail("socketpair");
    }
    fromHost_.Reset(sockets[0]);
    // Closed when SetUp returns, like the read end of the pipe, so that the test does not hold the
    // host's own side open.
    const UniqueFd hostOutput(sockets[1]);
    Core::Runtime::Pipe input = Core::Runtime::MakePipe();
    toHost_ = std::move(input.WriteEnd);

    Tests::Fixtures::SpawnFileActions actions;
    actions.Dup2(input.ReadEnd.Get(), STDIN_FILENO);
    actions.Dup2(hostOutput.Get(), STDOUT_FILENO);
    // Copies, because argv takes pointers to writable characters, which a constant or a literal
    // would not give.
    std::string program = TestProgram();
    std::string argument = "chrome-extension://abc/";
    std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
    std::array<char*, 1> noEnvironment{nullptr};
    if (const int error = ::posix_spawn(&pid_, program.c_str(), actions.Get(), nullptr, argv.data(),
                                        noEnvironment.data());
        error != 0) {
      errno = error;
      Fail("posix_spawn");
    }
  }

  void TearDown() override {
    // The pid is still -1 after a skipped SetUp, as TearDown runs in that case too.
    if (pid_ > 0) {
      // Must come before waitpid: the host ends when its input does, so waiting with the pipe
      // still open would not finish.
      toHost_.Reset();
      int status = 0;
      ::waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }

  void Send(std::string_view payload) {
    const std::string frame = Framed(payload);
    // A partial write counts as a failure. The requests sent here are around a hundred bytes,
    // small enough for a pipe to take in one piece.
    if (::write(toHost_.Get(), frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
      Fail("write");
    }
  }

  // One packet, waited for at most as long as a host session waits.
  std::string ReceivePacket() {
    pollfd ready{fromHost_.Get(), POLLIN, 0};
    const auto guard = std::chrono::duration_cast<std::chrono::milliseconds>(HostSession::Guard);
    // A timeout gives 0 and an error -1; both end the test here instead of leaving it to hang in
    // recv.
    if (::poll(&ready, 1, static_cast<int>(guard.count())) != 1) {
      Fail("no packet from the host");
    }
    // Whatever part of a packet does not fit the buffer is lost on such a socket, so it is made
    // far larger than the frames expected here.
    std::string packet(2 * 1024 * 1024, '\0');
    const ssize_t size = ::recv(fromHost_.Get(), packet.data(), packet.size(), 0);
    if (size < 0) {
      Fail("recv");
    }
    // If the host has closed its output, recv gives 0 and the packet comes back empty, which
    // matches no frame.
    packet.resize(static_cast<std::size_t>(size));
    return packet;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd toHost_;
  UniqueFd fromHost_;
};

// Each packet is compared with length and payload together. A host that wrote the length
// separately would deliver a four-byte packet first and fail here, for the unasked status, a
// requested one and an error alike.
TEST_F(HostFrameWritesTest, EveryFrameLeavesInOneWrite) {
  EXPECT_EQ(ReceivePacket(), Framed(StatusReply));
  Send(Request("status", CommonArguments(AllowedOrigin)));
  EXPECT_EQ(ReceivePacket(), Framed(StatusReply));
  Send(Request("status", CommonArguments("https://evil.example")));
  EXPECT_EQ(ReceivePacket(), Framed(ErrorReply("ERR_ORIGIN_REFUSED", "The requesting origin is not allowed.")));
}

}  // namespace
}  // namespace Zentravo::Kovra
