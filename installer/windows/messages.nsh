; The installer's own messages, in the languages of its pages (corvan.nsi). UTF-8 with a byte-order mark,
; which makensis needs to read it as UTF-8. $0 in OwnedByMsiPackage is the installation folder.

LangString WaitingForProgram ${LANG_ENGLISH} "Waiting for ${PRODUCT} to close..."
LangString WaitingForProgram ${LANG_SIMPCHINESE} "正在等待 ${PRODUCT} 关闭..."

LangString ProgramStillRunning ${LANG_ENGLISH} "${PRODUCT} is still running. Close it and choose Retry."
LangString ProgramStillRunning ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行。请关闭它，然后选择“重试”。"

LangString ProgramStillRunningAbort ${LANG_ENGLISH} "${PRODUCT} is still running."
LangString ProgramStillRunningAbort ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行。"

LangString OwnedByMsiPackage ${LANG_ENGLISH} "${PRODUCT} in $0 was installed by its Windows Installer (MSI) package. Update or remove it with that package."
LangString OwnedByMsiPackage ${LANG_SIMPCHINESE} "$0 中的 ${PRODUCT} 是由 Windows Installer (MSI) 安装包安装的。请用该安装包更新或卸载它。"

LangString DeleteUserDataQuestion ${LANG_ENGLISH} "Also delete your ${PRODUCT} data (settings and web data)?"
LangString DeleteUserDataQuestion ${LANG_SIMPCHINESE} "是否同时删除您的 ${PRODUCT} 数据（设置和网页数据）？"
