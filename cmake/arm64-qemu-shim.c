/* Preloaded into arm64 programs run under qemu-aarch64 (see qemu-aarch64.sh),
   for two things qemu-user does not do as a kernel would:

   - fork(): the child of a multi-threaded guest can spin forever before it
     reaches exec. The plug-in forks only to ask the desktop for its scale
     factor (gsettings, dconf) and takes the display's own answer when that
     fails, so fork() here fails cleanly. A lingering child would also hold
     the build's output pipe open.
   - priority-inheritance mutexes: qemu refuses FUTEX_UNLOCK_PI, after which a
     contended lock waits forever. The framework asks for priority
     inheritance on its locks; here they are plain mutexes. */
#include <errno.h>
#include <pthread.h>
#include <sys/types.h>

pid_t fork (void)
{
    errno = EAGAIN;
    return -1;
}

int pthread_mutexattr_setprotocol (pthread_mutexattr_t* attributes, int protocol)
{
    (void) attributes;
    (void) protocol;
    return 0;
}
