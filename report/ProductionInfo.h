#pragma once

#include <string>

// Production details of a sound report that do not come from the files,
// stored in the settings file under "soundreport.*". Texts are UTF-8, kept
// exactly as typed.
struct ProductionInfo {
    std::string productionCompany;   // stored, printed by no report
    std::string projectName;
    std::string director;
    std::string soundMixer;
    std::string mixerPhone;
    std::string mixerEmail;
    std::string companyLogoPath;     // image file; empty = no logo
};
