// The download's stages and the controller's user-visible texts, named once for the controller, the engine's
// status record (which numbers the stages), the headless runner and the tests. Constants only; no code.
#pragma once

#include <array>

namespace morvel {

// The stage carried as EngineStatus::P2PState. The status record steps through them as its queue drains: the
// package list downloads at 5, the seed file at 8, the package files at 14, and 15 is the end.
enum DownloadStage : int {
    kStagePackageList = 5,
    kStageSeedFile = 8,
    kStageLastEarly = 13, // stages up to here show their text from the stage table
    kStageDownloading = 14,
    kStageComplete = 15,
};

// The stages in the order the status record reaches them.
inline constexpr std::array<int, 4> kStageTable{kStagePackageList, kStageSeedFile, kStageDownloading, kStageComplete};

// The status line text of each stage up to 16 (an empty text leaves the line alone).
inline constexpr std::array<const char*, 17> kStageTexts{"程序初始化...",
                                                         "",
                                                         "",
                                                         "初始化P2P网络...",
                                                         "P2P网络初始化错误",
                                                         "获取下载信息...",
                                                         "获取下载信息失败。",
                                                         "检查版本信息...",
                                                         "下载最新种子文件...",
                                                         "下载最新种子文件失败。",
                                                         "分析文件列表",
                                                         "",
                                                         "扫描本地文件信息...",
                                                         "分析文件列表失败。",
                                                         "正在下载...",
                                                         "下载完成！",
                                                         "退出程序"};

// Message box titles and texts.
inline constexpr const char* kNoticeTitle = "提示";
inline constexpr const char* kCloseTitle = "取消确认";
inline constexpr const char* kChooseSaveFolderText = "请选择保存路径";
inline constexpr const char* kFatalEngineText = "下载时发生错误，请尝试重启下载器，并更换下载目录解决！";
inline constexpr const char* kSeedSpaceText = "磁盘空间不足，获取种子文件失败！";
inline constexpr const char* kNeededSpacePrefix = "磁盘空间不足，最少需要";
inline constexpr const char* kNeededSpaceSuffix = "G空间！";
inline constexpr const char* kFolderMissingText = "下载目录不存在，\n请换一个下载目录！";
inline constexpr const char* kStartSpaceText = "磁盘空间不足，安装包最小需要15G空间，\n请换一个下载目录！";
inline constexpr const char* kBrowseSpaceText = "磁盘空间不足，安装包最小需要9G空间，\n请换一个下载目录！";
inline constexpr const char* kBrowseTitle = "请选择Morvel下载目录";
inline constexpr const char* kReadOnlyText = "该文件夹为只读，\n请重新选择";
// A folder whose name the system code page cannot spell could not be kept in the settings file.
inline constexpr const char* kUnspellableFolderText = "该文件夹的名称含有系统不支持的字符，\n请重新选择";
inline constexpr const char* kCompleteText = "下载完成，请开始安装。";
// The package, or one of its files, could not be verified: nothing of it is used or run.
inline constexpr const char* kPackageUnverifiedText = "无法验证安装包的来源和完整性，请稍后重试。";
inline constexpr const char* kFileUnverifiedFormat = "文件%s校验失败，无法验证安装包的完整性，请稍后重试。";
inline constexpr const char* kInstallerFailureFormat = "启动安装程序失败！\n请手动双击下载目录下的%s\n进行安装!";
inline constexpr const char* kCloseQuestion = "    关闭后如果需要继续下载，请重新打开下载器，默认选择为同一目录，\n"
                                              "下载会自动续传。\n\n确定要关闭吗？\n";

} // namespace morvel
