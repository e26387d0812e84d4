/*
 * Creates both services before starting either, the server first, and returns shared pointers to
 * them.
 */
#include "app/DisplayServices.hpp"

namespace quarn {

DisplayServices DisplayServices::start()
{
    DisplayServices services{DisplayServer::make(), std::make_shared<UsbLink>()};
    services.server->start();
    services.usb->start();
    return services;
}

}  // namespace quarn
