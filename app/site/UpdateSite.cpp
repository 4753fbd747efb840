#include "app/Updater.h"

#ifndef KS_UPDATE_SITE
 #error "KS_UPDATE_SITE names the maker's site"
#endif

juce::String ks::Updater::siteAddress()
{
    return KS_UPDATE_SITE;
}
