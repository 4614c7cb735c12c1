#include "app/cli/console/terminal_key_reader.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/runtime/errors.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/fixtures/ill_formed_text.hpp"
#include "tests/app/cli/console/scripted_console.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Testing::Backspace;
using Testing::Char;
using Testing::Enter;

const ConsoleKey End{ConsoleKey::Kind::EndOfInput};
const ConsoleKey NoCharacter = Char(U'\0');

// Every key the bytes make, up to and including the end of input. The bytes arrive in one
// write, as a terminal sends the bytes of one key press together.
std::vector<ConsoleKey> KeysOf(const std::string& bytes) {
  Core::Runtime::Pipe pipe = Core::Runtime::MakePipe();
  if (::write(pipe.WriteEnd.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "short write";
  }
  pipe.WriteEnd.Reset();
  TerminalKeyReader reader(pipe.ReadEnd.Get());
  std::vector<ConsoleKey> keys;
  do {
    keys.push_back(reader.ReadKey());
  } while (keys.back() != End);
  return keys;
}

// The same, but each piece reaches the reader in a read of its own, as when the bytes of a
// key arrive apart over a slow connection: a sequenced-packet socket hands out one write per
// read, however many are waiting.
std::vector<ConsoleKey> KeysOf(const std::vector<std::string>& reads) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    ADD_FAILURE() << "socketpair failed";
    return {};
  }
  const Core::Runtime::UniqueFd readEnd(ends[0]);
  Core::Runtime::UniqueFd writeEnd(ends[1]);
  for (const std::string& piece : reads) {
    // An empty packet would read as the end of input; a longer one than the reader asks
    // for would be cut.
    if (piece.empty() || piece.size() > 64 ||
        ::write(writeEnd.Get(), piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
      ADD_FAILURE() << "cannot send a piece of " << piece.size() << " bytes";
    }
  }
  writeEnd.Reset();
  TerminalKeyReader reader(readEnd.Get());
  std::vector<ConsoleKey> keys;
  do {
    keys.push_back(reader.ReadKey());
  } while (keys.back() != End);
  return keys;
}

std::vector<std::string> OneBytePerRead(const std::string& bytes) {
  std::vector<std::string> reads;
  for (const char byte : bytes) {
    reads.emplace_back(1, byte);
  }
  return reads;
}

struct BytesCase {
  std::string name;
  std::string bytes;
  std::vector<ConsoleKey> keys;
};

class TerminalKeyReaderTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(TerminalKeyReaderTest, DecodesKeys) {
  std::vector<ConsoleKey> expected = GetParam().keys;
  expected.push_back(End);
  EXPECT_EQ(KeysOf(GetParam().bytes), expected);
}

// However the bytes are split across reads, they make the same keys.
TEST_P(TerminalKeyReaderTest, DecodesTheSameKeysOneBytePerRead) {
  std::vector<ConsoleKey> expected = GetParam().keys;
  expected.push_back(End);
  EXPECT_EQ(KeysOf(OneBytePerRead(GetParam().bytes)), expected);
}

constexpr std::size_t MaxSequence = TerminalKeyReader::MaxEscapeSequenceBytes;

INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalKeyReaderTest,
    ::testing::Values(
        BytesCase{"Letters", "ab", {Char(U'a'), Char(U'b')}},
        BytesCase{"CarriageReturnAndLineFeedAreEnter", "\r\n", {Enter(), Enter()}},
        BytesCase{"DelAndBsAreBackspace", std::string("\x7f\x08"), {Backspace(), Backspace()}},
        BytesCase{"ControlCharactersStayCharacters", std::string("\t\x04\x01", 3), {Char(U'\t'), Char(U'\x04'), Char(U'\x01')}},
        BytesCase{"Utf8IsOneKeyPerCharacter", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", {Char(U'é'), Char(U'€'), Char(U'\U0001F511')}},
        BytesCase{"ArrowsAndFunctionKeysHaveNoCharacter", "\x1b[A\x1bOP\x1b[15~\x1b[1;5C\x1b[[Ax",
                  {NoCharacter, NoCharacter, NoCharacter, NoCharacter, NoCharacter, Char(U'x')}},
        BytesCase{"LoneEscapeIsTheEscapeKey", "\x1b", {Char(U'\x1b')}},
        BytesCase{"EscapeBeforeAnotherKeyIsTwoKeys", "\x1bq", {Char(U'\x1b'), Char(U'q')}},
        BytesCase{"BrokenUtf8HasNoCharacterAndKeepsTheNextKey", "\xE9" "a\xC3", {NoCharacter, Char(U'a'), NoCharacter}},
        BytesCase{"OverlongAndSurrogateFormsHaveNoCharacter", "\xC0\xAF\xED\xA0\x80",
                  {NoCharacter, NoCharacter, NoCharacter, NoCharacter, NoCharacter}},
        BytesCase{"C1ControlsDecode", "\xC2\x85", {Char(U'\x85')}},
        BytesCase{"AByteThatCannotGoOnASequenceIsTheNextKey",
                  std::string("\x1b[\r\x1b[1;\x7f\x1bO\x03\x1b[[\t\x1b[\xC3\xA9"),
                  {NoCharacter, Enter(), NoCharacter, Backspace(), NoCharacter, Char(U'\x03'), NoCharacter,
                   Char(U'\t'), NoCharacter, Char(U'é')}},
        BytesCase{"EscapeBeforeEnterOrAnotherEscapeIsTheEscapeKey", "\x1b\r\x1b\x1b[A",
                  {Char(U'\x1b'), Enter(), Char(U'\x1b'), NoCharacter}},
        BytesCase{"EndOfInputEndsAnUnfinishedSequence", "\x1b[1", {NoCharacter}},
        BytesCase{"TheLongestSequenceIsOneKey", "\x1b[" + std::string(MaxSequence - 3, '1') + "~x",
                  {NoCharacter, Char(U'x')}},
        BytesCase{"ALongerSequenceEndsAtItsBound", "\x1b[" + std::string(MaxSequence, '1') + "x",
                  {NoCharacter, Char(U'1'), Char(U'1'), Char(U'x')}}),
    [](const auto& param) { return param.param.name; });

// Keys that produce no character, with and without modifiers, as xterm-like terminals, the
// Linux console and terminals in application mode send them.
const std::vector<std::string> KeysWithoutCharacter = {
    // arrows, also in application mode, and with Ctrl, Shift or Meta+Shift
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOD", "\x1b[1;5D", "\x1b[1;2A", "\x1b[1;10C",
    // Home and End
    "\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[4~", "\x1b[7~", "\x1b[8~",
    // Page Up, Page Down, Insert, Delete
    "\x1b[5~", "\x1b[6~", "\x1b[5;5~", "\x1b[2~", "\x1b[3~", "\x1b[3;2~",
    // F1-F12, with Ctrl or Ctrl+Shift, and F1 and F5 of the Linux console
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1bO2P", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~",
    "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[1;5P", "\x1b[24;6~", "\x1b[[A", "\x1b[[E",
    // Shift+Tab
    "\x1b[Z",
};

TEST(TerminalKeyReaderSplitTest, AKeyWithoutCharacterIsOneKeyWhereverItsBytesAreSplit) {
  const std::vector<ConsoleKey> expected{Char(U'a'), NoCharacter, Char(U'c'), End};
  for (const std::string& sequence : KeysWithoutCharacter) {
    const std::string typed = "a" + sequence + "c";
    EXPECT_EQ(KeysOf(OneBytePerRead(typed)), expected) << "one byte per read: " << sequence.substr(1);
    // Two reads, split after each byte.
    for (std::size_t split = 1; split < typed.size(); ++split) {
      EXPECT_EQ(KeysOf({typed.substr(0, split), typed.substr(split)}), expected)
          << sequence.substr(1) << " split after " << split << " bytes";
    }
  }
}

// Each maximal ill-formed subpart is one key without a character, and the byte that ends it
// begins the next key, in one read or one byte per read.
TEST(TerminalKeyReaderUtf8Test, EachMaximalIllFormedSubpartIsOneKey) {
  for (const auto& c : Tests::Fixtures::IllFormedUtf8Cases()) {
    std::vector<ConsoleKey> expected;
    Core::Runtime::Text::ForEachCodePoint(Tests::Fixtures::WithReplacements(c.PerSubpart), [&](char32_t codePoint) {
      expected.push_back(codePoint == U'\uFFFD' ? NoCharacter : Char(codePoint));
    });
    expected.push_back(End);
    EXPECT_EQ(KeysOf(c.Input), expected) << testing::PrintToString(c.Input);
    EXPECT_EQ(KeysOf(OneBytePerRead(c.Input)), expected) << testing::PrintToString(c.Input);
  }
}

TEST(TerminalKeyReaderErrorTest, ReadErrorsPassThrough) {
  TerminalKeyReader reader(-1);
  EXPECT_THROW(static_cast<void>(reader.ReadKey()), Core::Runtime::IOException);
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
