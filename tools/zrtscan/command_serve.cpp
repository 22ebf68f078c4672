// `zrtscan serve`: the scanner on the network as eSCL scanners, the glass on
// the port given and the film adapter on the next one, announced over
// mDNS/DNS-SD where an Avahi daemon runs.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "escl/advertiser.h"
#include "escl/engine_backend.h"
#include "escl/engine_web_device.h"
#include "escl/server.h"
#include "escl/txt_record.h"
#include "escl/web_api.h"
#include "scanning/interrupt.h"
#include "tools/zrtscan/commands.h"

namespace zrtscan {

namespace {

struct ServeOptions {
    // The film server takes this port plus one.
    std::string listen = "8090";          // the glass; the film adapter on the next port
    std::vector<std::string> allowHosts;  // further names clients may reach the server by
    std::string frameSettings;            // "" for the shipped frame-finder settings
    bool noFilm = false;
};

struct ListenAddress {
    std::string host;
    uint16_t port = 0;
};

// HOST:PORT, [IPV6]:PORT, or PORT alone (every interface, IPv6 and IPv4).
ListenAddress ParseListen(const std::string& text) {
    // A port alone listens on "::", every interface.
    ListenAddress a{"::", 0};
    std::string port = text;
    // Bracketed form: "[::1]:8090" gives host ::1 and port 8090.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) throw ToolError("--listen: expected [ADDRESS]:PORT", 2);
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    // Ports stop at 65534 so that port+1 still fits for the film server. An empty host, as in
    // ":8090", and text after the digits are refused.
    if (port.empty() || *end || value > 65534 || a.host.empty())
        throw ToolError("--listen: expected HOST:PORT with a port below 65535, not '" + text + "'", 2);
    a.port = static_cast<uint16_t>(value);
    return a;
}

bool Loopback(const std::string& host) { return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost"; }

// The name clients reach the server by, for the URLs it hands out.
std::string MachineName() {
    // Zeroed, and given one byte less, so the name stays terminated even when gethostname cuts it
    // short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// A specific host is used as given, bracketed when it holds a colon. Wildcard addresses are
// replaced by the machine's name plus ".local", or by localhost when the name is unknown.
std::string UrlHost(const std::string& host) {
    if (host != "0.0.0.0" && host != "::") return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string name = MachineName();
    return name.empty() ? "localhost" : name + ".local";
}

void Announce(const GlobalOptions& global, const escl::EsclServer& server) {
    if (global.quiet) return;
    const escl::ScannerDescription& d = server.description();
    std::printf("Serving %s at %seSCL (web page %s)\n", d.name.c_str(), d.adminUrl.c_str(), d.adminUrl.c_str());
    std::fflush(stdout);
}

// Serves the scanner over eSCL until SIGINT or SIGTERM.
int Serve(const GlobalOptions& global, const ServeOptions& options) {
    const ListenAddress address = ParseListen(options.listen);
    // A client that vanishes mid-page must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    escl::EngineDevice::Options deviceOptions;
    deviceOptions.log = [](const std::string& line) {
        std::fprintf(stderr, "zrtscan: %s\n", line.c_str());
        std::fflush(stderr);
    };
    escl::EngineDevice device(global.device, deviceOptions);
    // One job table serves both scanners; the 0 and 1 passed below tell their entries apart.
    escl::JobTable jobs(escl::SteadyMs);
    const std::string urlHost = UrlHost(address.host);
    escl::ServerLimits limits;
    limits.hosts.machineName = MachineName();
    limits.hosts.allowedNames = options.allowHosts;

    auto document = escl::MakeDocumentBackend(device);
    escl::EsclServer glass(*document, jobs, 0, limits);
    if (!glass.bind(address.host, address.port, urlHost))
        throw ToolError("cannot listen on " + options.listen + ": " + glass.bindError());

    std::unique_ptr<escl::ScannerBackend> filmBackend;
    std::unique_ptr<escl::EsclServer> film;
    if (device.filmAdapter() && !options.noFilm) {
        filmBackend = escl::MakeFilmBackend(device, escl::MakeDevelopedFilmFrames(device, options.frameSettings));
        film = std::make_unique<escl::EsclServer>(*filmBackend, jobs, 1, limits);
        // Port 0 stays 0 so that the film server also takes any free port.
        const uint16_t filmPort = address.port == 0 ? 0 : static_cast<uint16_t>(address.port + 1);
        if (!film->bind(address.host, filmPort, urlHost))
            throw ToolError("cannot listen for the film scanner on port " + std::to_string(filmPort) + ": " +
                            film->bindError());
    }
    // The web app of each scanner, which links to the other's.
    auto glassWeb = escl::MakeGlassWebDevice(device);
    // The last argument is the other scanner's port for the cross-link, 0 when no film server
    // runs.
    escl::WebApi glassApi(*glassWeb, jobs, 0, glass.description(), film ? film->port() : 0);
    glass.addRoutes([&](httplib::Server& http) { glassApi.addRoutes(http); });
    std::unique_ptr<escl::WebDevice> filmWeb;
    std::unique_ptr<escl::WebApi> filmApi;
    if (film) {
        filmWeb = escl::MakeFilmWebDevice(device, options.frameSettings);
        filmApi = std::make_unique<escl::WebApi>(*filmWeb, jobs, 1, film->description(), glass.port());
        // The route lambdas capture by reference; both servers are stopped before the objects they
        // capture go out of scope.
        film->addRoutes([&](httplib::Server& http) { filmApi->addRoutes(http); });
    }

    // Routes are added before start.
    glass.start();
    Announce(global, glass);
    if (film) {
        film->start();
        Announce(global, *film);
    }

    escl::Advertiser advertiser;
    std::string why;
    std::vector<escl::Advertisement> services = {
        {glass.description().name, glass.port(), escl::BuildTxtRecord(glass.description())}};
    if (film) services.push_back({film->description().name, film->port(), escl::BuildTxtRecord(film->description())});
    // A loopback listener is not advertised, since other machines could not reach it.
    if (Loopback(address.host))
        why = "it listens on a loopback address only";
    else if (!advertiser.start(services, why))
        why = "mDNS: " + why;
    if (!why.empty()) std::fprintf(stderr, "zrtscan: serving, but not advertised on the network: %s\n", why.c_str());

    // The interrupt handlers only note the signal: wait for it here.
    while (!zrt::scanning::Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The film server stops before the glass.
    if (film) film->stop();
    glass.stop();
    return 0;
}

}  // namespace

void AddServeCommand(CLI::App& app, GlobalOptions& global, CommandRun& run) {
    auto* serve = app.add_subcommand("serve", "serve the scanner on the network (eSCL, announced over mDNS)");
    auto options = std::make_shared<ServeOptions>();
    serve
        ->add_option("--listen", options->listen,
                     "PORT (every interface, IPv4 and IPv6), HOST:PORT or [IPV6]:PORT for the glass (the film "
                     "adapter answers on PORT+1); 127.0.0.1:PORT or [::1]:PORT for this machine only, port 0 "
                     "for any free port")
        ->capture_default_str();
    serve->add_option("--allow-host", options->allowHosts,
                      "a further name clients reach this machine by (besides its addresses, localhost, its host "
                      "name and NAME.local); other names are refused, against DNS rebinding; repeatable");
    serve->add_option("--frame-settings", options->frameSettings, "frame-finder settings file for film")
        ->check(CLI::ExistingFile);
    serve->add_flag("--no-film", options->noFilm, "serve the glass only");
    // Serve runs later through run; options stays alive in both lambdas.
    serve->callback([&global, &run, options] { run = [&global, options] { return Serve(global, *options); }; });
}

}  // namespace zrtscan
