// The Italian table: English text (with its context tag, if any) -> Italian text with the same
// {placeholders}. Texts that are the same in every language (display modes, frame-rate labels,
// names of languages written in their own language) have no entry.

export const italian: Readonly<Record<string, string>> = {
  // Rail, title bar, hint bar
  'Play': 'Gioca',
  'Setup': 'Preparazione',
  'Display': 'Schermo',
  'Picture': 'Immagine',
  'Game': 'Gioco',
  'Audio': 'Audio',
  'Controls': 'Comandi',
  'Controllers': 'Controller',
  'Performance': 'Prestazioni',
  'Diagnostics': 'Diagnostica',
  'System': 'Sistema',
  'Pages': 'Pagine',
  'Advanced pages': 'Pagine avanzate',
  'Content': 'Contenuto',
  'Minimize': 'Riduci a icona',
  'Maximize': 'Ingrandisci',
  'Close': 'Chiudi',
  'No controller connected: keyboard and mouse work everywhere':
    'Nessun controller collegato: tastiera e mouse funzionano ovunque',
  'Move': 'Sposta',
  'Select': 'Seleziona',
  'Back': 'Indietro',
  'Try again': 'Riprova',

  // Build stages
  'Check the game files': 'Verifica i file del gioco',
  'Extract the game code': 'Estrai il codice del gioco',
  'Prepare the game resources': 'Prepara le risorse del gioco',
  'Install DLC': 'Installa i DLC',
  'Translate the ARM64 code to C': 'Traduci il codice ARM64 in C',
  'Compile for your PC': 'Compila per il tuo PC',
  'Shaders and settings': 'Shader e impostazioni',

  // Setup wizard
  'Choose your game file (.nup)': 'Scegli il file del gioco (.nup)',
  'Choose the update file (.nup)': 'Scegli il file dell’aggiornamento (.nup)',
  'Choose the DLC file (.nup)': 'Scegli il file dei DLC (.nup)',
  'Choose where the built game goes': 'Scegli dove mettere il gioco compilato',
  'Setup steps': 'Passaggi della preparazione',
  'Welcome': 'Benvenuto',
  'Game file': 'File del gioco',
  'Checks': 'Verifiche',
  'Location': 'Posizione',
  'Build': 'Compilazione',
  'Done': 'Fatto',
  'Larkspur turns your own copy of Sorel into a native PC game. Nothing from the game is included: it is built here, from your file, and stays on this PC.':
    'Larkspur trasforma la tua copia di Sorel in un gioco nativo per PC. Del gioco non è incluso nulla: viene compilato qui, dal tuo file, e resta su questo PC.',
  'You need your game as a .nup file with update 3.0.0 (NCM 196608), dumped from your own console.':
    'Ti serve il gioco come file .nup con l’aggiornamento 3.0.0 (NCM 196608), estratto dalla tua console.',
  'About {gb} GB free on the drive you choose; about 10 minutes on a fast PC.':
    'Circa {gb} GB liberi sul disco che scegli; circa 10 minuti su un PC veloce.',
  'Your game file is only read, never changed. Keep it where it is: the game reads from it.':
    'Il file del gioco viene solo letto, mai modificato. Lascialo dov’è: il gioco lo legge da lì.',
  'This PC': 'Questo PC',
  'Checking this PC…': 'Verifica di questo PC…',
  'Start': 'Inizia',
  'Processor with AVX2': 'Processore con AVX2',
  'threads': 'thread',
  'Vulkan 1.3 graphics': 'Grafica Vulkan 1.3',
  'No GPU found': 'Nessuna GPU trovata',
  'Memory': 'Memoria',
  '32 GB recommended': '32 GB consigliati',
  'Your game file': 'Il file del gioco',
  'Choose the .nup file of your dump. One file with the base game and update 3.0.0 is best; a separate update file works too.':
    'Scegli il file .nup del tuo dump. L’ideale è un solo file con il gioco base e l’aggiornamento 3.0.0; funziona anche un file di aggiornamento separato.',
  'No file chosen': 'Nessun file scelto',
  'Choose…': 'Scegli…',
  'Found on this PC': 'Trovati su questo PC',
  'Separate update or DLC file': 'File di aggiornamento o DLC separato',
  'Update': 'Aggiornamento',
  'Not needed when the game file has the update':
    'Non serve se il file del gioco contiene l’aggiornamento',
  'Remove': 'Rimuovi',
  'Optional': 'Facoltativo',
  'Check the file': 'Verifica il file',
  'Making sure this is the exact build the engine supports. Only the file list and the program code are read.':
    'Controllo che sia esattamente la build supportata dal motore. Vengono letti solo l’elenco dei file e il codice del programma.',
  'Reading your file…': 'Lettura del file…',
  'Everything matches. Build ID {id}.': 'Tutto corrisponde. Build ID {id}.',
  'This file cannot be used as it is. The game needs the base game and update 3.0.0 (NCM 196608).':
    'Questo file non si può usare così com’è. Il gioco richiede il gioco base e l’aggiornamento 3.0.0 (NCM 196608).',
  'Continue': 'Continua',
  'Update 3.0.0': 'Aggiornamento 3.0.0',
  'Base game': 'Gioco base',
  'Program code': 'Codice del programma',
  'Game resources': 'Risorse del gioco',
  'Where to build': 'Dove compilare',
  'The built game, its resources and your saves go in this folder.':
    'Il gioco compilato, le sue risorse e i tuoi salvataggi vanno in questa cartella.',
  'Change…': 'Cambia…',
  '{free} GB free of {total} GB': '{free} GB liberi su {total} GB',
  'At least {gb} GB are needed': 'Servono almeno {gb} GB',
  'Options': 'Opzioni',
  'Build speed': 'Velocità di compilazione',
  'Automatic uses as many CPU threads as your memory allows.':
    'Automatica usa tutti i thread della CPU che la memoria consente.',
  'Automatic': 'Automatico',
  'Experimental frame-rate profile': 'Profilo sperimentale del frame rate',
  'Builds the game so 30, 90 and 120 FPS keep the right speed. Still being tuned: movement can be off.':
    'Compila il gioco in modo che a 30, 90 e 120 FPS la velocità resti giusta. Ancora in messa a punto: il movimento può risultare sfasato.',
  'Build the game': 'Compila il gioco',
  'Building': 'Compilazione in corso',
  'Overall progress': 'Avanzamento complessivo',
  'Elapsed': 'Trascorso',
  'Left': 'Restante',
  'The build stopped.': 'La compilazione si è interrotta.',
  'Stopped. Finished steps are kept: continuing picks up from there.':
    'Interrotta. I passaggi completati restano: continuando si riparte da lì.',
  'Details': 'Dettagli',
  'Stop': 'Interrompi',
  'Continue the build': 'Continua la compilazione',
  'Ready to play': 'Pronto per giocare',
  'The game is built for this PC. Settings can be changed any time, here or in game with Esc.':
    'Il gioco è compilato per questo PC. Le impostazioni si possono cambiare in qualsiasi momento, qui o nel gioco con Esc.',
  'Go to Play': 'Vai a Gioca',
  'Settings': 'Impostazioni',
  'Build again': 'Compila di nuovo',

  // Settings pages
  'restart': 'riavvio',
  'Applies the next time the game starts': 'Si applica al prossimo avvio del gioco',
  'Changed from the default': 'Diverso dal predefinito',
  'Restore defaults': 'Ripristina predefiniti',
  'These settings are saved now and used once the game is built.':
    'Queste impostazioni vengono salvate ora e usate quando il gioco sarà compilato.',
  'Show {n} advanced options': 'Mostra {n} opzioni avanzate',
  'Defaults restored': 'Predefiniti ripristinati',
  'Keyboard and mouse': 'Tastiera e mouse',
  'pads|None': 'Nessuno',
  'A controller not connected now': 'Un controller non collegato ora',
  'Resolution, window, frame rate and image quality. Changes are saved at once; the ones marked restart apply the next time the game starts.':
    'Risoluzione, finestra, frame rate e qualità dell’immagine. Le modifiche vengono salvate subito; quelle segnate con riavvio si applicano al prossimo avvio del gioco.',
  'Colour adjustments applied when the picture is shown. They cost nothing in performance.':
    'Regolazioni del colore applicate quando l’immagine viene mostrata. Non costano nulla in prestazioni.',
  'Language and console mode.': 'Lingua e modalità della console.',
  'Sound output.': 'Uscita audio.',
  'Players, controllers and feel. Keyboard and button bindings are in the game menu (Esc → Controls).':
    'Giocatori, controller e sensibilità. L’assegnazione di tasti e pulsanti è nel menu del gioco (Esc → Comandi).',
  'Engine options for speed and memory. The defaults are the tested ones: change them only to compare or to work around a problem.':
    'Opzioni del motore per velocità e memoria. I valori predefiniti sono quelli collaudati: cambiali solo per fare confronti o per aggirare un problema.',
  'Options for bug reports. They slow the game down.':
    'Opzioni per le segnalazioni di errori. Rallentano il gioco.',

  // Play page
  'Sorel, recompiled for your PC from your own copy.':
    'Sorel, ricompilato per il tuo PC dalla tua copia.',
  'Setup needed': 'Preparazione necessaria',
  'Your game file has moved': 'Il file del gioco è stato spostato',
  'Playing…': 'In gioco…',
  'Starting…': 'Avvio…',
  'from anywhere in the launcher': 'da qualsiasi punto del launcher',
  'Set up the game': 'Prepara il gioco',
  'About 10 minutes on a fast PC. Your game file is never changed.':
    'Circa 10 minuti su un PC veloce. Il file del gioco non viene mai modificato.',
  'The game closed with code {code}': 'Il gioco si è chiuso con il codice {code}',
  'Quick settings': 'Impostazioni rapide',
  'All display settings': 'Tutte le impostazioni dello schermo',
  'No controller connected. Xbox, PlayStation, Switch and Switch 2 controllers work natively: just connect one.':
    'Nessun controller collegato. I controller Xbox, PlayStation, Switch e Switch 2 funzionano in modo nativo: basta collegarne uno.',
  'Test and assign controllers': 'Prova e assegna i controller',

  // Controllers page
  'Generic': 'Generico',
  'Left stick': 'Levetta sinistra',
  'Right stick': 'Levetta destra',
  'Light': 'Leggera',
  'led|Light': 'Luce',
  'Strong': 'Forte',
  '{name} is now player {n}': '{name} ora è il giocatore {n}',
  'Xbox, DualSense, DualShock 4, Switch Pro, Joy-Con, Switch 2 Pro Controller, Joy-Con 2 and GameCube controllers work natively, wired or Bluetooth, with rumble and motion where the controller has them.':
    'I controller Xbox, DualSense, DualShock 4, Switch Pro, Joy-Con, Switch 2 Pro Controller, Joy-Con 2 e GameCube funzionano in modo nativo, via cavo o Bluetooth, con vibrazione e movimento dove il controller li prevede.',
  'No controller connected. Connect one with a cable or pair it in your system’s Bluetooth settings: it shows up here at once.':
    'Nessun controller collegato. Collegane uno con un cavo o abbinalo nelle impostazioni Bluetooth del sistema: comparirà subito qui.',
  'Wired': 'Via cavo',
  'Wireless': 'Wireless',
  'Motion': 'Movimento',
  'Rumble': 'Vibrazione',
  'Trigger rumble': 'Vibrazione dei grilletti',
  'Use as player 1': 'Usa come giocatore 1',
  'Use as player 2': 'Usa come giocatore 2',
  'Rumble test': 'Prova vibrazione',

  // System page and update panel
  'Downloading update… {percent}%': 'Download aggiornamento… {percent}%',
  'Larkspur {version} is available': 'È disponibile Larkspur {version}',
  'Compiler updates': 'Aggiornamenti del compilatore',
  'The compiler will restart when the update is ready.':
    'Il compilatore si riavvierà quando l’aggiornamento sarà pronto.',
  'Update the compiler and engine bundle. Your game, settings and saves are kept.':
    'Aggiorna il compilatore e il motore. Il gioco, le impostazioni e i salvataggi vengono conservati.',
  'Checking for updates…': 'Ricerca aggiornamenti…',
  'The compiler is up to date.': 'Il compilatore è aggiornato.',
  'No release is available yet.': 'Non è ancora disponibile una release.',
  'Check GitHub for a new compiler version.': 'Cerca una nuova versione del compilatore su GitHub.',
  'Close the game and wait for setup to finish before updating.':
    'Chiudi il gioco e attendi la fine della preparazione prima di aggiornare.',
  'Update and restart': 'Aggiorna e riavvia',
  'Check for updates': 'Cerca aggiornamenti',
  'Check for updates at startup': 'Cerca aggiornamenti all’avvio',
  'Launcher': 'Launcher',
  'Language': 'Lingua',
  'Automatic follows your system.': 'Automatica segue il sistema.',
  'Close the launcher when the game starts': "Chiudi il launcher all'avvio del gioco",
  'Otherwise it waits and shows how the session went.':
    "Altrimenti resta aperto e mostra com'è andata la sessione.",
  'Folders': 'Cartelle',
  'Saves': 'Salvataggi',
  'Logs': 'Log',
  'Launcher data': 'Dati del launcher',
  'Game folder': 'Cartella del gioco',
  'Engine': 'Motore',
  'not found': 'non trovato',
  'Check or rebuild the game': 'Verifica o ricompila il gioco',
  'About': 'Informazioni',
  'Larkspur {v} is free software. It builds on the Sorel Recomp engine and on the open-source projects that translate the game’s shaders, credited under Licences and credits. Larkspur contains nothing from the console maker or the game’s publisher and is not affiliated with them.':
    'Larkspur {v} è software libero. Si basa sul motore Sorel Recomp e sui progetti open source che traducono gli shader del gioco, citati in Licenze e riconoscimenti. Larkspur non contiene nulla del produttore della console né dell’editore del gioco e non è affiliato con loro.',
  'Licences and credits': 'Licenze e riconoscimenti',
  'Hide licences': 'Nascondi licenze',

  // Launcher messages that the update panel's error line shows
  'GitHub could not access the releases. Check your GitHub credentials and try again.':
    'GitHub non riesce ad accedere alle release. Controlla le credenziali GitHub e riprova.',
  'Could not reach GitHub. Check your connection and try again.':
    'Impossibile contattare GitHub. Controlla la connessione e riprova.',
  'Run the compiler from the downloaded release folder to install updates.':
    'Avvia il compilatore dalla cartella della release scaricata per installare gli aggiornamenti.',

  // Settings catalog: labels, help texts and choices
  'Resolution': 'Risoluzione',
  'The resolution the game renders its picture at. Higher looks sharper and needs a stronger graphics card.':
    'La risoluzione a cui il gioco disegna l’immagine. Più alta è più nitida e richiede una scheda grafica più potente.',
  'Fullscreen': 'Schermo intero',
  'Fill the whole screen instead of showing the game in a window.':
    'Occupa tutto lo schermo invece di mostrare il gioco in una finestra.',
  'Window size': 'Dimensione della finestra',
  'Size of the game window when it is not fullscreen.':
    'Dimensione della finestra del gioco quando non è a schermo intero.',
  'Frame rate': 'Frame rate',
  'The highest frame rate the game runs at.': 'Il frame rate massimo a cui gira il gioco.',
  'Presentation': 'Presentazione',
  'How finished frames reach the screen: Mailbox is smooth without tearing, V-Sync waits for the display, Immediate has the lowest delay but may tear.':
    'Come i fotogrammi finiti arrivano allo schermo: Mailbox è fluido senza tearing, V-Sync attende lo schermo, Immediata ha il ritardo minimo ma può causare tearing.',
  'Mailbox': 'Mailbox',
  'V-Sync': 'V-Sync',
  'Immediate': 'Immediata',
  'Render scale': 'Scala di rendering',
  "Render at the chosen resolution, or at the game's own resolution and scale the picture up.":
    'Disegna alla risoluzione scelta, oppure alla risoluzione originale del gioco e ingrandisce l’immagine.',
  'Full resolution': 'Risoluzione piena',
  'Game resolution': 'Risoluzione del gioco',
  'Upscaling': 'Upscaling',
  'How the picture is scaled to the window or screen.':
    'Come l’immagine viene adattata alla finestra o allo schermo.',
  'AMD FSR 1': 'AMD FSR 1',
  'Bilinear': 'Bilineare',
  'Sharpness': 'Nitidezza',
  'Strength of the sharpening that AMD FSR 1 applies.':
    'Intensità della nitidezza applicata da AMD FSR 1.',
  'Aspect ratio': 'Proporzioni',
  "Keep the game's proportions with borders, or stretch the picture to fill the screen.":
    'Mantieni le proporzioni del gioco con i bordi, oppure allarga l’immagine a tutto lo schermo.',
  'Fit': 'Adatta',
  'Stretch': 'Allarga',
  'Field of view': 'Campo visivo',
  'How much of the scene the camera shows, relative to the original view.':
    'Quanta parte della scena mostra la telecamera, rispetto alla visuale originale.',
  'Performance overlay': 'Sovrimpressione delle prestazioni',
  'Show the frame rate, or detailed timings, on top of the game.':
    'Mostra il frame rate, o i tempi dettagliati, sopra il gioco.',
  'Off': 'Disattivato',
  'FPS': 'FPS',
  'Full': 'Completo',
  'GPU': 'GPU',
  'The graphics card the game renders with. Automatic picks the most capable one.':
    'La scheda grafica con cui il gioco disegna. Automatico sceglie la più potente.',
  'Device profile': 'Profilo del dispositivo',
  'Tuned defaults for the kind of machine the game runs on.':
    'Valori predefiniti calibrati per il tipo di macchina su cui gira il gioco.',
  'Desktop': 'Desktop',
  'Steam Deck': 'Steam Deck',
  'Colour preset': 'Profilo colore',
  'A ready-made colour look, or Custom to set each value yourself.':
    'Un aspetto dei colori già pronto, oppure Personalizzato per impostare ogni valore da te.',
  'Default': 'Predefinito',
  'Vivid': 'Vivace',
  'Clarity': 'Nitido',
  'Custom': 'Personalizzato',
  'Brightness': 'Luminosità',
  'Makes the picture lighter or darker.': 'Rende l’immagine più chiara o più scura.',
  'Contrast': 'Contrasto',
  'Difference between the dark and the light parts of the picture.':
    'Differenza tra le parti scure e quelle chiare dell’immagine.',
  'Saturation': 'Saturazione',
  'Strength of the colours; lower values fade them towards grey.':
    'Intensità dei colori; i valori più bassi li sbiadiscono verso il grigio.',
  'Gamma': 'Gamma',
  'Brightness of the mid tones; the darkest and lightest parts stay as they are.':
    'Luminosità dei toni medi; le parti più scure e più chiare restano come sono.',
  'Game language': 'Lingua del gioco',
  "The language of the game's text and voices. Automatic follows your system.":
    'La lingua dei testi e delle voci del gioco. Automatico segue il sistema.',
  'Menu language': 'Lingua dei menu',
  "The language of the port's own menus. Automatic follows your system.":
    'La lingua dei menu propri del port. Automatico segue il sistema.',
  'Console mode': 'Modalità console',
  'Whether the game behaves as on a console in its dock or held in the hands.':
    'Se il gioco si comporta come su una console nella base o tenuta in mano.',
  'Docked': 'Nella base',
  'Handheld': 'Portatile',
  'Keep running in the background': 'Continua in background',
  'Let the game go on when its window loses the focus instead of pausing.':
    'Lascia che il gioco continui quando la sua finestra perde lo stato attivo invece di mettersi in pausa.',
  'Volume': 'Volume',
  "Loudness of the game's sound; above 100 % amplifies it.":
    'Volume del suono del gioco; sopra il 100 % lo amplifica.',
  'Player 1 controller': 'Controller del giocatore 1',
  'The controller that player 1 uses. Automatic takes the first one connected.':
    'Il controller usato dal giocatore 1. Automatico prende il primo collegato.',
  'Player 1 controller type': 'Tipo di controller del giocatore 1',
  "The console controller that player 1's controller stands in for.":
    'Il controller della console che il controller del giocatore 1 sostituisce.',
  'Pro Controller': 'Pro Controller',
  'Dual Joy-Con': 'Due Joy-Con',
  'Player 2 controller': 'Controller del giocatore 2',
  'The controller that player 2 uses. Automatic takes the second one connected.':
    'Il controller usato dal giocatore 2. Automatico prende il secondo collegato.',
  'Player 2 controller type': 'Tipo di controller del giocatore 2',
  "The console controller that player 2's controller stands in for.":
    'Il controller della console che il controller del giocatore 2 sostituisce.',
  'Button layout': 'Disposizione dei pulsanti',
  'Which face buttons confirm and cancel. Automatic follows the controller.':
    'Quali pulsanti frontali confermano e annullano. Automatico segue il controller.',
  'Nintendo': 'Nintendo',
  'Xbox': 'Xbox',
  'Xbox with Xbox prompts': 'Xbox con indicazioni Xbox',
  'Stick dead zone': 'Zona morta delle levette',
  'How far a stick must move before the game notices it.':
    'Quanto deve muoversi una levetta prima che il gioco se ne accorga.',
  'Motion controls': 'Controlli di movimento',
  "Use the controller's gyroscope for aiming where the game supports it.":
    'Usa il giroscopio del controller per mirare dove il gioco lo supporta.',
  'Rumble strength': 'Intensità della vibrazione',
  'Strength of the vibration.': 'Intensità della vibrazione.',
  'Rumble curve': 'Curva della vibrazione',
  "How the vibration grows with the game's rumble: lower values make soft effects stronger.":
    'Come cresce la vibrazione con quella del gioco: i valori più bassi rafforzano gli effetti leggeri.',
  'Also vibrate the triggers on controllers that have trigger motors.':
    'Fa vibrare anche i grilletti dei controller che hanno motori nei grilletti.',
  'Mouse sensitivity': 'Sensibilità del mouse',
  'How fast the camera turns when you move the mouse.':
    'Quanto velocemente gira la telecamera quando muovi il mouse.',
  'Asynchronous replay': 'Riproduzione asincrona',
  "Replay the game's recorded graphics work on a thread of its own.":
    'Riproduce il lavoro grafico registrato del gioco su un thread dedicato.',
  'Asynchronous pre-emption': 'Prelazione asincrona',
  "How eagerly background work may interrupt the game's threads.":
    'Con quanta prontezza il lavoro in background può interrompere i thread del gioco.',
  'Normal': 'Normale',
  'Aggressive': 'Aggressiva',
  'Leave cores free': 'Lascia core liberi',
  'Keep some CPU cores free for the system and other programs.':
    'Tiene alcuni core della CPU liberi per il sistema e gli altri programmi.',
  '1 ms timer': 'Timer da 1 ms',
  'Ask the system for a 1 ms timer so frames are paced more evenly.':
    'Chiede al sistema un timer da 1 ms perché i fotogrammi siano distribuiti in modo più regolare.',
  'Lazy memory': 'Memoria su richiesta',
  "Reserve the game's memory when it is first used instead of all at start.":
    'Riserva la memoria del gioco al primo uso invece che tutta all’avvio.',
  'On': 'Attivato',
  'Small memory pools': 'Pool di memoria ridotti',
  'Use smaller memory pools to lower the memory the game needs.':
    'Usa pool di memoria più piccoli per ridurre la memoria di cui il gioco ha bisogno.',
  'Compressed resources': 'Risorse compresse',
  "Keep the game's data compressed in memory and unpack it when it is needed.":
    'Tiene i dati del gioco compressi in memoria e li decomprime quando servono.',
  'Prebuild pipelines': 'Pipeline precompilate',
  'Prepare graphics pipelines ahead of time to avoid stutter during play.':
    'Prepara in anticipo le pipeline grafiche per evitare scatti durante il gioco.',
  'Shader prefetch': 'Shader in anticipo',
  'Translate shaders ahead of time so they are ready when the game needs them.':
    'Traduce gli shader in anticipo così sono pronti quando il gioco ne ha bisogno.',
  'Texture decoding': 'Decodifica delle texture',
  'Where ASTC textures are decoded: by a shader on the graphics card, by cards that read the format natively, or on the CPU.':
    'Dove vengono decodificate le texture ASTC: da uno shader sulla scheda grafica, dalle schede che leggono il formato in modo nativo, oppure sulla CPU.',
  'Native': 'Nativa',
  'CPU': 'CPU',
  'Texture memory limit': 'Limite di memoria per le texture',
  'Share of the graphics memory that textures may fill before old ones are released.':
    'Quota della memoria grafica che le texture possono occupare prima che le vecchie vengano liberate.',
  'Vulkan validation': 'Validazione Vulkan',
  'Check every graphics call for errors and log them. Very slow.':
    'Controlla ogni chiamata grafica alla ricerca di errori e li registra. Molto lento.',
  'Flight recorder': 'Registratore di volo',
  'Record recent engine events to attach to bug reports.':
    'Registra gli eventi recenti del motore da allegare alle segnalazioni di errori.',
};

/**
 * Texts shown the same in every language, so deliberately without an entry: display modes,
 * frame-rate labels and names of languages written in their own language.
 */
export const sameInEveryLanguage: ReadonlySet<string> = new Set([
  '720p',
  '1080p',
  '1280 × 720',
  '1600 × 900',
  '1920 × 1080',
  '2560 × 1440',
  '1440p',
  '4K',
  '30 FPS',
  '60 FPS',
  '90 FPS',
  '120 FPS',
  'Deutsch',
  'English',
  'English (UK)',
  'English (US)',
  'Español',
  'Español (Latinoamérica)',
  'Français',
  'Français (Canada)',
  'Italiano',
  'Nederlands',
  'Português',
  'Português (Brasil)',
  'Русский',
  '日本語',
  '简体中文',
  '繁體中文',
  '한국어',
]);
