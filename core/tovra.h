/* The C interface of the Tovra core.
 *
 * Texts are NUL-terminated UTF-8. Every text the core returns is the caller's, released with
 * tovra_free_string (except tovra_version's, which is static). A host callback's reply is
 * allocated with malloc; the core frees it. Every function may be called from any thread,
 * also concurrently on one handle, except tovra_close. A function that cannot return an
 * envelope fails with NULL, false, a window id of 0 or a next fire time of 0; a NULL handle
 * always gives that value. */
#ifndef TOVRA_H
#define TOVRA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives a window's events ({"type":"event",...}); the text is valid during the call only. */
typedef void (*WindowSinkFn)(void *ctx, const char *event_json);
/* Answers a host verb ("host.<area>.<verb>") with a malloc'd reply {"ok":...}, or NULL. */
typedef char *(*HostInvokeFn)(void *ctx, const char *verb, const char *params_json);

/* Opens a core on a data directory (NULL or "": TOVRA_DATA_DIR, else ~/.tovra), creating it. */
void *tovra_open(const char *data_dir);
/* Waits for calls in progress, then frees the handle. Not from inside a callback of it. */
void tovra_close(void *handle);
/* The core's version, static, never NULL, never freed. */
const char *tovra_version(void);

/* Runs one socket verb (a request envelope of `length` bytes) on the caller's thread. */
char *tovra_dispatch_inproc(void *handle, const char *request, size_t length);
/* Runs one bridge action for a tovra through the loop; window 0 is its focused window. */
char *tovra_bridge_dispatch_session(void *handle, uint64_t window_id, const char *app_id, const char *request_json);
/* Runs a UI handler (an action object or a list of them) against a window's state. */
char *tovra_dispatch_handler(void *handle, uint64_t window_id, const char *app_id, const char *handler_json,
                             const char *scope_extra_json);
void tovra_free_string(char *text);

bool tovra_state_mutate(void *handle, uint64_t window_id, const char *path, const char *value_json, bool emit);
bool tovra_state_bootstrap_namespace(void *handle, uint64_t window_id, const char *ns, const char *value_json);
char *tovra_state_snapshot(void *handle, uint64_t window_id);
/* role NULL means "main". Returns the window id, 0 on failure. */
uint64_t tovra_window_attach(void *handle, const char *app_id, WindowSinkFn sink, void *sink_ctx, const char *role);
void tovra_window_detach(void *handle, uint64_t window_id);

/* Replaces the host callback and its context as one pair; NULL removes it. */
void tovra_set_host_invoke(void *handle, void *ctx, HostInvokeFn callback);
/* Called after a tovra package was stored or deleted, besides the session-bus broadcast, on
 * the thread that changed it: it must return soon and not call the core. NULL removes it; once
 * this returns, a removed callback is no longer running nor called again. */
typedef void (*PackagesChangedFn)(void *ctx);
void tovra_set_packages_changed(void *handle, void *ctx, PackagesChangedFn callback);
/* Called when tovra.uninstall has removed an installed tovra, with its id, on the thread that
 * removed it and before the verb answers, so that what the host keeps for that id (a page's
 * storage) goes before a later package can take the id: it must return soon and not call the
 * core. NULL removes it; once this returns, a removed callback is no longer running nor called. */
typedef void (*TovraRemovedFn)(void *ctx, const char *app_id);
void tovra_set_tovra_removed(void *handle, void *ctx, TovraRemovedFn callback);
/* One line in the core log. scope NULL is "host"; level 0 debug, 1 info, 2 warning, 3 error. */
void tovra_host_log(const char *scope, int32_t level, const char *message);
/* The earliest next fire time of the jobs in Unix milliseconds; 0 when none. */
int64_t tovra_scheduler_next_fire(void *handle);
/* Claims the due jobs and starts each on a thread of its own; returns without waiting for them. */
void tovra_scheduler_tick(void *handle);
/* A JSON array of installed-tovra summaries. */
char *tovra_list_tovras(void *handle);

/* Serves the handle on a unix socket ("@name": abstract; else a file made with mode 0600, a
 * stale socket there replaced). Only the same user may connect. Returns the listening socket,
 * or -1 (no handle), -2 (no path), -3 (set-up failed, or already served), -4 (out of memory).
 * Until tovra_set_host_invoke replaces it, host verbs go to the socket's host connection. */
int32_t tovra_serve_start(void *handle, const char *socket_path);
/* Runs the accept loop on the caller's thread until the server stops. on_watcher_gone may be
 * NULL; when given, the server stops when its watcher leaves and then calls it. */
void tovra_serve_run(void *handle, int32_t server_fd, void (*on_watcher_gone)(void));
/* Stops the accept loop of that socket and shuts it down; any thread. tovra_close then ends
 * the connections and frees the server. */
void tovra_serve_shutdown(int32_t server_fd);

/* The agent server (HTTP on 127.0.0.1:7330, one per process, never stopped): makes the handle its
 * main runtime, takes the bearer token of mcp.json in the data directory or makes one, binds,
 * and only then writes mcp.json (mode 0600). Returns -1 without a handle, else 0, also when
 * the port is taken (said on standard error). */
int32_t tovra_mcp_start(void *handle);
/* Adds a runtime whose tovras the agent tools also reach (16 slots; nothing when full). */
void tovra_mcp_register_runtime(void *handle);
/* Takes the runtime out of every slot; returns once no tool call uses it any more.
 * tovra_close does this itself, for the main runtime as well. */
void tovra_mcp_unregister_runtime(void *handle);

/* A UI node's props resolved to the kinds of its component type (type), expressions evaluated
 * against state_json (any JSON value); now is an optional current-time text. NULL for a NULL
 * argument, props that are not a JSON object, state that is not JSON, or a failed expression. */
char *tovra_resolve_props(void *handle, const char *type, const char *props_json, const char *state_json,
                          const char *now);
/* The style record of a utility-class list (NULL is the empty list). target: 1 apple, 2 android,
 * any other value web. NULL only when memory runs out. */
char *tovra_parse_class_name(const char *class_name, uint8_t target);

/* The platform services of the built-in plugins, filled by the host: global hotkeys, the
 * file chooser and the clipboard. Process-wide; the table is copied when set and NULL removes
 * it. Without a table (or a function of it) hotkeys are refused, the clipboard is empty and
 * refuses writes, and the file chooser is cancelled. Every function may be called from any
 * thread and must not wait on the host's GUI thread, except fs_pick, which waits for the
 * user. Calls begun before a replacement may still run with the old table, so its ctx must
 * outlive them.
 *
 * Key codes and modifier flags are those of the hotkey plugin's key table (cmd 256, shift 512,
 * option 2048, control 4096); clipboard types are "public.utf8-plain-text", "public.png",
 * "public.tiff", "public.jpeg" or a tovra's own; the host maps both to its platform. Texts and
 * bytes the host returns are released with fs_free or clipboard_free. */
typedef struct TovraPlatformShims {
    void *ctx; /* first argument of every function */
    int32_t (*hotkey_register)(void *ctx, uint32_t number, uint32_t keycode, uint32_t modifiers); /* 1 registered, 0 refused */
    void (*hotkey_unregister)(void *ctx, uint32_t number);
    char *(*fs_pick)(void *ctx, const char *mode, const char *name); /* chosen path or NULL */
    void (*fs_free)(void *ctx, void *p);
    char *(*clipboard_types)(void *ctx); /* types joined by "\n" */
    uint8_t *(*clipboard_read_bytes)(void *ctx, const char *type, int32_t *length);
    int32_t (*clipboard_write_bytes)(void *ctx, const char *type, const uint8_t *bytes, int32_t length,
                                     int32_t clear_first); /* non-zero when accepted */
    void (*clipboard_clear)(void *ctx);
    int64_t (*clipboard_change_count)(void *ctx);
    void (*clipboard_free)(void *ctx, void *p);
} TovraPlatformShims;
void tovra_set_platform_shims(const TovraPlatformShims *shims);
/* The host's report of a press of the hotkey it registered under `number`; any thread. */
void tovra_hotkey_on_fired(int32_t number);

#ifdef __cplusplus
}
#endif

#endif
