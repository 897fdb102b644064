// sample.h: what the scenarios share: the texts updater.exe shows, the
// sample update, and the expectations every scenario checks the same way.
// Texts are code page 932 bytes (the literals are compiled with
// -fexec-charset=CP932) and are compared byte for byte.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "scenarios.h"
#include "ui.h"

namespace e2e {

// --- What the updater shows --------------------------------------------------

inline constexpr char kDialogCaption[] = "%s Version %s アップデート";
inline constexpr char kFolderLabel[] = "アップデート先：";
inline constexpr char kDialogHint[] =
    "上記の場所のデータをアップデートします。\nインストール先が違う場合、参照ボタンで修正してください。";
inline constexpr char kErrorCaption[] = "エラー";
inline constexpr char kNotFound[] =
    "%s のインストール先が見つかりませんでした。\nインストール済みの場合、お手数ですがインストール先を指定してください。";
inline constexpr char kDone[] = "アップデートが終了しました。";
// The window shown while the delivered files are compared with the update's.
inline constexpr char kChecking[] =
    "コピーしたファイルを確認しています。\nしばらくお待ちください。";
inline constexpr char kNotDelivered[] = "次のファイルをアップデートできませんでした。\n";
// Every box after a delivery that did not go through says so.
inline constexpr char kProductUnchanged[] = "アップデート先のファイルは何も変更していません。";
// The box about files another program holds (caption: the run's), with
// their lines ("\n  " and the name, the first ten, then how many more).
inline constexpr char kInUse[] =
    "次のファイルは他のプログラムが使用しているため、アップデートできません。%s\n\n"
    "このファイルを使用しているプログラムを終了してから［再試行］を押してください。\n"
    "［キャンセル］を押すと、何も変更せずに終了します。";
// The box of a run that found a swap an earlier run left in the middle and
// undid it (caption: the run's), with the destination.
inline constexpr char kRecovered[] =
    "前回のアップデートが途中で中断されていたため、%s をアップデート前の状態に戻しました。";
// The message of the error box for a junction or link on the way to the
// destination, with the destination and the link.
inline constexpr char kLinkOnTheWay[] =
    "アップデート先 %s の途中にある %s はジャンクションまたはシンボリックリンクです。\n"
    "リンクの先には書き込まないため、アップデートを中止しました。";
// The message of the error box for too little room, with the destination
// and the two sizes, then kProductUnchanged.
inline constexpr char kNoRoom[] = "アップデート先 %s のドライブの空き容量が足りません。\n必要な容量: %s\n空き容量: %s\n";
// The message of the error box for a file or folder in the destination
// that the update cannot replace, found before any move, then
// kProductUnchanged.
inline constexpr char kCannotReplace[] = "アップデート先の %s を置き換えられないため、アップデートを中止しました。\n";
// The message of the error box for a move that failed, after every move
// before it was undone, with the file's path below the destination.
inline constexpr char kSwapUndone[] =
    "アップデート先の %s を置き換えられなかったため、すべてのファイルをアップデート前の状態に戻しました。";
// The message of the error box for a destination that cannot be made or
// reached, with the folder as typed.
inline constexpr char kFolderError[] =
    "アップデート先のフォルダ %s を作成できないか、アクセスできませんでした。";
// The message of the error box for a SubDir that leaves the install
// folder, with the SubDir as update.ini has it.
inline constexpr char kSubDirRefused[] =
    "update.ini の SubDir %s はインストール先の中のフォルダを指していません。";
// The message of the error box for an item of the file list that is no
// plain path below the update folder, with the item as update.ini has it.
inline constexpr char kItemRefused[] =
    "update.ini の file に指定された %s はアップデートのフォルダの中のファイルを指していません。";
// The message of the error box for a ".local" redirection beside the
// program, with its full path.
inline constexpr char kRedirectionRefused[] =
    "プログラムと同じフォルダに %s があるため、実行を中止しました。";
inline constexpr char kOpenPromptCaption[] = "ファイルエラー";
inline constexpr char kOpenPrompt[] = "ファイル update.ini が開けません。";
inline constexpr char kAbortErrorHead[] = "エラーが発生しました。\nCode 0x";
inline constexpr char kAbortErrorTail[] = " :ファイル update.ini が開けませんでした。";
inline constexpr char kBrowserCaption[] = "フォルダの指定";
inline constexpr char kBrowserInstruction[] = "インストール先を指定してください。";
inline constexpr char kDefaultTitle[] = "アップデート";
inline constexpr char kDefaultVersion[] = "1.01";

inline constexpr int kFolderField = 1000;
inline constexpr int kBrowseButton = 1001;

// --- The sample update -----------------------------------------------------------

// Names whose second byte is 0x5C (表, ソ) and a folder with a subfolder.
inline constexpr char kTitle[] = "表計算ソフト";
inline constexpr char kVersion[] = "2.5";
extern const std::vector<SampleFile> kDelivered;
inline constexpr char kFileList[] = "readme.txt;表示設定.dat;ソフト";
// What the error box lists when none of the three items arrived: the
// folder's files indented below it.
inline constexpr char kAllItems[] =
    "readme.txt\n表示設定.dat\nソフト\n  データ.bin\n  画像\\絵.txt";
extern const SampleFile kUnlisted;

std::string Guid(const Context& c);
// A test build of the updater (updater_signed.exe ...) from the folder of
// the updater under test.
std::string Beside(const Context& c, const char* program);
std::string Profile(const std::string& guid, const std::string& subDir, const std::string& files);
std::string Caption(const char* title = kTitle, const char* version = kVersion);

// A fixture with the sample files, update.ini as given, and the product
// registered at root\installed (made, empty).
struct Sample {
  Fixture fixture;
  std::string installed;

  Sample(Context& c, ProfileIn where, const std::string& subDir = "",
         const std::string& files = kFileList);
};

// --- Expectations --------------------------------------------------------------

void Expect(bool condition, const std::string& message);
void ExpectEqual(const std::string& got, const std::string& expected, const char* what);
// Waits for the destination dialog and checks every text on it.
HWND ExpectDialog(UpdaterProcess& p, const std::string& caption, const std::string& folder);
// Waits for a message box and checks its caption and text (static 0xFFFF).
HWND ExpectBox(UpdaterProcess& p, const char* what, const std::string& caption,
               const std::string& text);
void Answer(UpdaterProcess& p, HWND window, int id, const char* what);
void ExpectExitCodeZero(DWORD code);
// The destination holds exactly the sample files, byte for byte.
void ExpectDelivered(const std::string& destination);
// OK in the dialog, then the completion box, then a silent end.
void ConfirmAndFinish(UpdaterProcess& p, HWND dialog, const std::string& caption);

// --- What may change -------------------------------------------------------------

// Every file (with its bytes) and folder (without) below a root.
using Tree = std::map<std::string, std::optional<std::string>>;
Tree Snapshot(const std::string& root);

// Takes a snapshot of root when made; Check() then holds the run to it:
// outside the destination everything is as it was, inside it nothing has
// gone, and whatever is new or changed there is the update's own file.
// CheckAsBefore() holds it to more: nothing at all has changed.
class Untouched {
 public:
  Untouched(const std::string& root, const std::string& destination)
      : root_(root), destination_(destination), before_(Snapshot(root)) {}

  // The scenario itself changed path during the run (an update.ini that
  // appears before Retry).
  void Changed(const std::string& path);
  void Check() const;
  void CheckAsBefore() const;

 private:
  // path relative to the destination, when it lies below it.
  std::optional<std::string> Relative(const std::string& path) const;

  std::string root_;
  std::string destination_;
  Tree before_;
};

// What a user already keeps in the install folder: an own file, and an
// older copy of a file the update brings.
extern const SampleFile kOwnFile;
extern const char kOldReadme[];
void Seed(const std::string& destination);
// The update's files are in the destination, byte for byte.
void ExpectArrived(const std::string& destination);
// The product (installed) is wholly old: it holds what it held before, and
// at most, when leftoversAllowed, what a run cut off leaves of its own
// beside it (its staging and backup folders, its journal).
void ExpectOld(const Tree& before, const std::string& installed, bool leftoversAllowed);
// The product is wholly new: the update's files, the user's own file, and
// nothing a run leaves of its own.
void ExpectNew(const std::string& installed);
// The box that names what was not delivered, and says that nothing changed.
HWND ExpectNotDelivered(UpdaterProcess& p, const std::string& items);
// The updater's own error box: "エラーが発生しました。\nCode 0x<hex> :" and
// the message; the caption is the system's word for an error.
void ExpectErrorBox(Context& c, UpdaterProcess& p, const std::string& message);

// The scenarios of bad inputs and faults.
const std::vector<Scenario>& FaultScenarios();
// A run cut off, and a volume without room (whole.cpp).
const std::vector<Scenario>& WholeScenarios();
// The scenarios of updater_signed.exe (signed.cpp).
const std::vector<Scenario>& SignedScenarios();

}  // namespace e2e
