/*
 * Supplies two contact strings fixed at build time: the update site must be defined, the support
 * address has a default.
 */
#include "app/Report.h"
#include "app/Updater.h"

#ifndef KS_UPDATE_SITE
 #error "KS_UPDATE_SITE names the maker's site"
#endif

juce::String ks::Updater::siteAddress()
{
    return KS_UPDATE_SITE;
}

#ifndef KS_SUPPORT_ADDRESS
 #define KS_SUPPORT_ADDRESS "support@velkaron.com"
#endif

juce::String ks::Report::supportAddress()
{
    return KS_SUPPORT_ADDRESS;
}
