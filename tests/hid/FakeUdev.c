/* A stand-in for libudev with every function the HID layer binds, and no
 * devices: each constructor returns NULL. Built twice: complete, and with
 * udev_monitor_unref left out (KESTRA_FAKE_UDEV_LACKS_ONE), to show that
 * one missing name makes the whole binding fail. */
#include <libudev.h>
#include <stddef.h>

/* A data symbol for ReadModuleData / WriteModuleData. */
int kestra_fake_udev_counter = 42;

/* Returns NULL without allocating a context, so a caller that checks this result stops before any
   enumerate or monitor call. */
struct udev* udev_new(void) { return NULL; }
struct udev* udev_unref(struct udev* udev) { (void)udev; return NULL; }
struct udev_enumerate* udev_enumerate_new(struct udev* udev) { (void)udev; return NULL; }
struct udev_enumerate* udev_enumerate_unref(struct udev_enumerate* e) { (void)e; return NULL; }
/* The int-returning calls give -1, a negative result as libudev uses for failure, so a caller that
   ignores the NULL context still sees each step fail. */
int udev_enumerate_add_match_subsystem(struct udev_enumerate* e, const char* s) {
    (void)e; (void)s; return -1;
}
int udev_enumerate_scan_devices(struct udev_enumerate* e) { (void)e; return -1; }
/* An empty device list: NULL at the head, and NULL for both the next entry and its name, so a loop
   over the entries runs zero times. */
struct udev_list_entry* udev_enumerate_get_list_entry(struct udev_enumerate* e) {
    (void)e; return NULL;
}
struct udev_list_entry* udev_list_entry_get_next(struct udev_list_entry* l) { (void)l; return NULL; }
const char* udev_list_entry_get_name(struct udev_list_entry* l) { (void)l; return NULL; }
struct udev_device* udev_device_new_from_syspath(struct udev* u, const char* p) {
    (void)u; (void)p; return NULL;
}
struct udev_device* udev_device_unref(struct udev_device* d) { (void)d; return NULL; }
const char* udev_device_get_devnode(struct udev_device* d) { (void)d; return NULL; }
const char* udev_device_get_sysname(struct udev_device* d) { (void)d; return NULL; }
const char* udev_device_get_syspath(struct udev_device* d) { (void)d; return NULL; }
const char* udev_device_get_subsystem(struct udev_device* d) { (void)d; return NULL; }
const char* udev_device_get_driver(struct udev_device* d) { (void)d; return NULL; }
/* No parent is found for any subsystem and devtype pair; the (void) casts only silence
   unused-parameter warnings. */
struct udev_device* udev_device_get_parent_with_subsystem_devtype(struct udev_device* d,
                                                                  const char* s, const char* t) {
    (void)d; (void)s; (void)t; return NULL;
}
const char* udev_device_get_property_value(struct udev_device* d, const char* k) {
    (void)d; (void)k; return NULL;
}
const char* udev_device_get_sysattr_value(struct udev_device* d, const char* a) {
    (void)d; (void)a; return NULL;
}
struct udev_monitor* udev_monitor_new_from_netlink(struct udev* u, const char* n) {
    (void)u; (void)n; return NULL;
}
int udev_monitor_filter_add_match_subsystem_devtype(struct udev_monitor* m, const char* s,
                                                    const char* t) {
    (void)m; (void)s; (void)t; return -1;
}
int udev_monitor_enable_receiving(struct udev_monitor* m) { (void)m; return -1; }
/* -1 is not a valid file descriptor, so there is nothing to poll for monitor events. */
int udev_monitor_get_fd(struct udev_monitor* m) { (void)m; return -1; }
/* No device ever arrives from the monitor. */
struct udev_device* udev_monitor_receive_device(struct udev_monitor* m) { (void)m; return NULL; }
#ifndef KESTRA_FAKE_UDEV_LACKS_ONE
/* The only definition behind the guard: with the macro defined, every other name still links and
   just this one is absent. */
struct udev_monitor* udev_monitor_unref(struct udev_monitor* m) { (void)m; return NULL; }
#endif
