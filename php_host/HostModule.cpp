// The host's own module of the runtime ("zenbridge_internal"): its entry, its start-up
// (which registers the bridge classes and the engine's constants) and its information page.

#include "PHPEngine.h"

#include <cstring>

#include "EngineInternal.h"

zend_module_entry ModuleEntry;
// The engine points ModuleEntry.functions at this vector's storage, so nothing may grow or clear
// it while the runtime still uses the entry.
std::vector<zend_function_entry> FunctionTable;

namespace {

// Runs inside php_module_startup. A C++ exception must not unwind through the runtime's C frames,
// so a failed constant registration is dropped and the module still starts, with the constants
// registered up to then.
zend_result ModuleStartup(int, int) {
    RegisterBridgeClasses(nullptr);
    try {
        // This runtime takes persistent constants only while modules start.
        if (GlobalEngine)
            GlobalEngine->RegisterUserConstants();
    } catch (...) {
    }
    return SUCCESS;
}

zend_result ModuleShutdown(int, int) { return SUCCESS; }
zend_result ModuleRequestStartup(int, int) { return SUCCESS; }
zend_result ModuleRequestShutdown(int, int) { return SUCCESS; }

const char *const ModuleInfoRows[][2] = {
    {"SAPI module version", "Zenbridge 7.0 Apr 2007"},
    {"Variables support", "enabled"},
    {"Constants support", "enabled"},
    {"Classes support", "enabled"},
    {"kestrel_date", "Returns the current date."},
    {"kestrel_extract_file_dir", "Extracts the drive and directory parts from FileName."},
    {"kestrel_extract_file_drive", "Returns the drive portion of a file name."},
    {"kestrel_extract_file_name", "Extracts the name and extension parts of a file name."},
    {"kestrel_extract_file_ext", "Returns the extension portions of a file name."},
    {"kestrel_show_message", "Displays a message box with an OK button."},
    {"register_kestrel_object", "Register Kestrel object as PHP class"},
    {"kestrel_str_date", "Converts a TDateTime value to a string."},
    {"kestrel_get_system_directory", "Returns Windows system directory"},
    {"kestrel_input_box", "Displays an input dialog box that enables the user to enter a string."},
    {"register_kestrel_component", "Register Kestrel component as PHP class"},
};

void WriteModuleInfo(zend_module_entry *) {
    php.php_info_print_table_start();
    for (const auto &row : ModuleInfoRows)
        php.php_info_print_table_row(2, row[0], row[1]);
    if (TPHPEngine *engine = GlobalEngine) {
        for (const auto &[name, f] : engine->FunctionNames()) {
            // Declaration leads to a pointer that is null once the function's declaration has been
            // destroyed. The row is then still printed, with an empty description.
            TPHPFunction *declaration = *f.Declaration;
            const QByteArray description = declaration ? declaration->Description.toUtf8() : QByteArray();
            php.php_info_print_table_row(2, name.constData(), description.constData());
        }
    }
    php.php_info_print_table_end();
}

} // namespace

void PrepareHostModule() {
    // The entry is reused when the engine starts again, so whatever the previous run left in it is
    // cleared. This also leaves functions null until BuildFunctionTable sets it.
    std::memset(&ModuleEntry, 0, sizeof ModuleEntry);
    ModuleEntry.size = sizeof(zend_module_entry);
    // These values and build_id come from the headers this code is compiled with, and describe the
    // layout the entry was built for.
    ModuleEntry.zend_api = ZEND_MODULE_API_NO;
    ModuleEntry.zend_debug = ZEND_DEBUG;
    ModuleEntry.zts = USING_ZTS;
    ModuleEntry.name = "zenbridge_internal";
    ModuleEntry.module_startup_func = ModuleStartup;
    ModuleEntry.module_shutdown_func = ModuleShutdown;
    ModuleEntry.request_startup_func = ModuleRequestStartup;
    ModuleEntry.request_shutdown_func = ModuleRequestShutdown;
    ModuleEntry.info_func = WriteModuleInfo;
    ModuleEntry.version = "7.0";
    // A persistent module stays registered across requests until the runtime shuts down.
    ModuleEntry.type = MODULE_PERSISTENT;
    ModuleEntry.build_id = ZEND_MODULE_BUILD_ID;
}
