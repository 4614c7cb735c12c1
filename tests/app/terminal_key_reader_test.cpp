/*
 * Checks how raw terminal bytes become key presses. Each case writes its bytes into a pipe, closes
 * the writing end and lets a TerminalKeyReader read the other end until it reports the end of
 * input. The resulting keys are compared in order with the expected list.
 */
#include "app/cli/terminal_key_reader.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/errors.hpp"
#include "core/runtime/unique_fd.hpp"
#include "tests/app/scripted_console.hpp"

namespace Zentravo::Kovra::Cli {
namespace {

using Testing::Backspace;
using Testing::Char;
using Testing::Enter;

const ConsoleKey End{ConsoleKey::Kind::EndOfInput};
// Stands for a key press that yields no character, such as an arrow key, and for bytes that are
// not valid UTF-8.
const ConsoleKey NoCharacter = Char(U'\0');

// Every key the bytes make, up to and including the end of input. The bytes arrive in one
// write, as a terminal sends the bytes of one key press together.
std::vector<ConsoleKey> KeysOf(const std::string& bytes) {
  Core::Runtime::Pipe pipe = Core::Runtime::MakePipe();
  if (::write(pipe.WriteEnd.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    // Records the failure and carries on, because the fatal ASSERT macros can't be used in a
    // function that returns a value.
    ADD_FAILURE() << "short write";
  }
  // The writing end must be closed before reading starts. Otherwise the read after the last byte
  // would wait forever and End would never come.
  pipe.WriteEnd.Reset();
  TerminalKeyReader reader(pipe.ReadEnd.Get());
  std::vector<ConsoleKey> keys;
  do {
    keys.push_back(reader.ReadKey());
  } while (keys.back() != End);
  return keys;
}

struct BytesCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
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

// A broken UTF-8 sequence must not swallow the key after it: E9 announces three bytes, but "a"
// follows and is still reported. The overlong and surrogate forms give one empty key per byte, two
// plus three.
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
        BytesCase{"C1ControlsDecode", "\xC2\x85", {Char(U'\x85')}}),
    [](const auto& param) { return param.param.name; });

TEST(TerminalKeyReaderErrorTest, ReadErrorsPassThrough) {
  // Descriptor -1 makes the read fail, which must not be mistaken for the end of input.
  TerminalKeyReader reader(-1);
  EXPECT_THROW(static_cast<void>(reader.ReadKey()), Core::Runtime::IOException);
}

}  // namespace
}  // namespace Zentravo::Kovra::Cli
