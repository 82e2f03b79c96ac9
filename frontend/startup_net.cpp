// startup_net.cpp -- what the race-server client asks the front end: name, open page, arcade
#include "frontend/startup_net.h"

#include "frontend/config.h"
#include "frontend/frame.h"
#include "race/net_client.h"

static const char *rider_name(void)
{
    return g_name_field.text;
}

static int menu_page(void)
{
    return g_menu_page;
}

static int arcade_physics(void)
{
    return g_arcade_choice.current != 0;
}

void startup_net_install(void)
{
    g_net_client_hooks.rider_name = rider_name;
    g_net_client_hooks.menu_page = menu_page;
    g_net_client_hooks.arcade_physics = arcade_physics;
}
