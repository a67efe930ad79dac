// The relations between the issue's art pages that the program relies on: the section menus
// share the logo page's art, the menus find their cells free, and the juke box page already
// shows the song names the program writes over it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "page.h"

namespace retrace::textpage {

// Pages by asset name: EditorialPage, LogoPage, ArticlesMenuPage, InterviewsMenuPage,
// JukeBoxPage, JukeBoxLeavePage.
using IssuePages = std::map<std::string, Page>;

// Every broken relation, one readable sentence each; empty when the pages are fit to ship.
std::vector<std::string> CheckIssueRelations(const IssuePages& pages);

}  // namespace retrace::textpage
